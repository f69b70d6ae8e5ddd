/*
 * Reads hex colours, chooses how much colour an output gets, writes a colour as the parameters of
 * a foreground escape sequence and blends two colours. ForegroundParams looks for the closest
 * palette entry by squared RGB distance when the profile has no 24-bit colour. A blend goes from
 * sRGB bytes through linear light and XYZ to Lab or Luv, is mixed there in doubles and comes back
 * by the same path, so it is rounded to bytes just once. The shared state is the process-wide
 * default profile, which FixDefaultProfile can set until DefaultProfile has made its choice.
 */
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lib/style/style.h"

namespace kestu::style {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unset variable and an empty one come out alike. The view points into the environment itself,
// so it must not be kept across a setenv or unsetenv.
std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

int SquaredDistance(Color a, int r, int g, int b) {
  const int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

// The 6x6x6 cube levels and the 24-step grey ramp of the 256-colour palette.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int NearestCubeIndex(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    // The strict comparison leaves a tie with the lower level: 115 is 20 away from both 95 and 135
    // and stays at index 1.
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

int Ansi256Index(Color c) {
  const int ri = NearestCubeIndex(c.r), gi = NearestCubeIndex(c.g), bi = NearestCubeIndex(c.b);
  const int cube_dist = SquaredDistance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // Adding 5 rounds to the nearest ramp step: an average of 128 gives 125 / 10 = 12, level 128,
  // and 96 gives 9, level 98. An average of 255 gives 25, which the clamp holds to the last step,
  // 23.
  int grey = ((c.r + c.g + c.b) / 3 - 8 + 5) / 10;
  grey = grey < 0 ? 0 : (grey > 23 ? 23 : grey);
  const int level = 8 + 10 * grey;
  const int grey_dist = SquaredDistance(c, level, level, level);
  // A tie goes to the cube. For 96,96,96 the ramp's 98 is 12 away and the cube's 95 is 3, so the
  // result is 16 + 36 + 6 + 1 = 59.
  if (grey_dist < cube_dist) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}

// The standard 16 terminal colours as most terminals show them.
constexpr std::array<std::array<int, 3>, 16> kAnsi16 = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

int Ansi16Index(Color c) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    const auto& p = kAnsi16[i];
    const auto& q = kAnsi16[best];
    if (SquaredDistance(c, p[0], p[1], p[2]) < SquaredDistance(c, q[0], q[1], q[2])) best = i;
  }
  return best;
}

// CIE XYZ of the D65 reference white.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double ToLinear(uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t FromLinear(double v) {
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  // A blend can leave the sRGB range, so both ends are clamped before the cast to a byte. Written
  // as a negation, the test also turns NaN into 0.
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return static_cast<uint8_t>(std::lround(v * 255.0));
}

struct Triple {
  double a, b, c;
};

Triple ToXyz(Color c) {
  const double r = ToLinear(c.r), g = ToLinear(c.g), b = ToLinear(c.b);
  return {0.4124564 * r + 0.3575761 * g + 0.1804375 * b,
          0.2126729 * r + 0.7151522 * g + 0.0721750 * b,
          0.0193339 * r + 0.1191920 * g + 0.9503041 * b};
}

Color FromXyz(Triple xyz) {
  const double x = xyz.a, y = xyz.b, z = xyz.c;
  Color out;
  out.set = true;
  out.r = FromLinear(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
  out.g = FromLinear(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
  out.b = FromLinear(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
  return out;
}

// Where the cube root gives way to a straight line near black; the two pieces meet there. Both
// directions must use the same pair of constants, or a colour would not come back from its own
// conversion.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }
double LabFInv(double t) {
  // Testing the cube against kEpsilon picks the same branch that LabF took on the way in.
  const double t3 = t * t * t;
  return t3 > kEpsilon ? t3 : (116.0 * t - 16.0) / kKappa;
}

Triple ToLab(Color c) {
  const Triple xyz = ToXyz(c);
  const double fx = LabF(xyz.a / kXn), fy = LabF(xyz.b / kYn), fz = LabF(xyz.c / kZn);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Color FromLab(Triple lab) {
  const double fy = (lab.a + 16.0) / 116.0;
  const double fx = fy + lab.b / 500.0;
  const double fz = fy - lab.c / 200.0;
  return FromXyz({kXn * LabFInv(fx), kYn * LabFInv(fy), kZn * LabFInv(fz)});
}

// u' and v' chromaticity of an XYZ colour; black has none, so it takes the white's.
void UvPrime(Triple xyz, double& u, double& v) {
  const double d = xyz.a + 15.0 * xyz.b + 3.0 * xyz.c;
  if (d == 0) {
    u = v = 0;
    return;
  }
  u = 4.0 * xyz.a / d;
  v = 9.0 * xyz.b / d;
}

Triple ToLuv(Color c) {
  const Triple xyz = ToXyz(c);
  double u = 0, v = 0, un = 0, vn = 0;
  UvPrime(xyz, u, v);
  UvPrime({kXn, kYn, kZn}, un, vn);
  const double yr = xyz.b / kYn;
  const double l = yr > kEpsilon ? 116.0 * std::cbrt(yr) - 16.0 : kKappa * yr;
  // Black leaves here with zero on all three axes, so the u and v that UvPrime set for it are not
  // used, and a blend from black starts at neutral.
  if (l == 0) return {0, 0, 0};
  return {l, 13.0 * l * (u - un), 13.0 * l * (v - vn)};
}

Color FromLuv(Triple luv) {
  const double l = luv.a;
  // Also keeps the divisions by 13 * l below from dividing by zero.
  if (l <= 0) return FromXyz({0, 0, 0});
  double un = 0, vn = 0;
  UvPrime({kXn, kYn, kZn}, un, vn);
  const double u = luv.b / (13.0 * l) + un;
  const double v = luv.c / (13.0 * l) + vn;
  // kKappa * kEpsilon is 216 / 27 = 8, the lightness at which ToLuv changes from the line to the
  // cube root.
  const double y = l > kKappa * kEpsilon ? kYn * std::pow((l + 16.0) / 116.0, 3) : kYn * l / kKappa;
  const double x = y * 9.0 * u / (4.0 * v);
  const double z = y * (12.0 - 3.0 * u - 20.0 * v) / (4.0 * v);
  return FromXyz({x, y, z});
}

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and values outside that range extrapolate.
Triple Mix(Triple a, Triple b, double t) {
  return {a.a + t * (b.a - a.a), a.b + t * (b.b - a.b), a.c + t * (b.c - a.c)};
}

}  // namespace

Color Color::Hex(std::string_view hex) {
  // The size test comes first, so hex[0] is not read from an empty view.
  if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#') return {};
  int v[8] = {};
  for (size_t i = 1; i < hex.size(); ++i) {
    // Alpha digits must be valid hex too, although their value is dropped: "#842cffff" reads as
    // 132,44,255.
    v[i - 1] = HexDigit(hex[i]);
    if (v[i - 1] < 0) return {};
  }
  Color c;
  c.set = true;
  c.r = static_cast<uint8_t>(v[0] * 16 + v[1]);
  c.g = static_cast<uint8_t>(v[2] * 16 + v[3]);
  c.b = static_cast<uint8_t>(v[4] * 16 + v[5]);
  return c;
}

Profile DetectProfile(int fd) {
  // The order decides: a descriptor that is no terminal, a non-empty NO_COLOR and a missing or
  // dumb TERM each rule out colour before COLORTERM is looked at.
  if (!isatty(fd)) return Profile::None;
  if (!Env("NO_COLOR").empty()) return Profile::None;
  const std::string_view term = Env("TERM");
  if (term.empty() || term == "dumb") return Profile::None;
  const std::string_view colorterm = Env("COLORTERM");
  // COLORTERM outranks TERM, so "xterm" with "24bit" gets full colour.
  if (colorterm == "truecolor" || colorterm == "24bit") return Profile::TrueColor;
  if (term.find("256color") != std::string_view::npos) return Profile::Ansi256;
  return Profile::Ansi16;
}

namespace {
// What FixDefaultProfile asked for, -1 for nothing; read once, by the first DefaultProfile().
std::atomic<int> fixed_profile{-1};
}  // namespace

Profile DefaultProfile() {
  // The static is initialised once, even with several threads calling, and later changes to the
  // environment or to fixed_profile have no effect on it.
  static const Profile chosen = [] {
    const int fixed = fixed_profile.load();
    return fixed >= 0 ? static_cast<Profile>(fixed) : DetectProfile(STDOUT_FILENO);
  }();
  return chosen;
}

bool FixDefaultProfile(Profile profile) {
  fixed_profile.store(static_cast<int>(profile));
  // Calling DefaultProfile() forces the choice now. The answer is true as well when an earlier
  // choice happens to be the same profile.
  return DefaultProfile() == profile;
}

// Returns bare parameters without the introducer or the final "m", so that they can stand beside
// others in one sequence. An empty string means no colour is to be set.
std::string ForegroundParams(Color c, Profile profile) {
  if (!c.set) return "";
  switch (profile) {
    case Profile::None:
      return "";
    case Profile::TrueColor:
      return "38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
    case Profile::Ansi256:
      return "38;5;" + std::to_string(Ansi256Index(c));
    case Profile::Ansi16: {
      const int i = Ansi16Index(c);
      // The bright half of the palette has its own code range: index 1 gives 31, index 9 gives 91.
      return std::to_string(i < 8 ? 30 + i : 90 + i - 8);
    }
  }
  return "";
}

// The `set` flags of the inputs are not looked at; the result is marked as set in either case.
Color BlendLuv(Color a, Color b, double t) { return FromLuv(Mix(ToLuv(a), ToLuv(b), t)); }

Color BlendLab(Color a, Color b, double t) { return FromLab(Mix(ToLab(a), ToLab(b), t)); }

}  // namespace kestu::style
