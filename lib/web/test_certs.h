#pragma once

// A throwaway certificate authority for the TLS tests, made with openssl in a temporary folder:
// a CA, a server certificate for 127.0.0.1 and localhost, a client certificate it signed, and a
// client certificate from a second, unrelated CA, a server certificate that CA signed, and a
// client certificate that names itself (prometheus.example, 10.0.0.7,
// ops@prometheus.example).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/exec/exec.h"
#include "tests/support/tempdir.h"

namespace kestu::web::test {

class Certificates {
 public:
  Certificates() {
    Write("server.ext",
          "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
          "extendedKeyUsage=serverAuth\n");
    Write("client.ext", "extendedKeyUsage=clientAuth\n");
    Write("named.ext",
          "subjectAltName=DNS:prometheus.example,IP:10.0.0.7,email:ops@prometheus.example\n"
          "extendedKeyUsage=clientAuth\n");
    MakeCA("ca");
    MakeCA("other-ca");
    MakeSigned("server", "ca", "server.ext");
    MakeSigned("client", "ca", "client.ext");
    MakeSigned("stranger", "other-ca", "client.ext");
    MakeSigned("server-other", "other-ca", "server.ext");
    MakeSigned("named", "ca", "named.ext");
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Dir() const { return dir_.path(); }

  void Write(const std::string& name, const std::string& text) const { dir_.Write(name, text); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }

 private:
  void Openssl(std::vector<std::string> args) const {
    args.insert(args.begin(), "openssl");
    auto ran = exec::Run(args, {.capture = exec::Capture::Merged});
    ASSERT_TRUE(ran) << ran.error();
  }
  std::vector<std::string> NewKey(const std::string& name) const {
    return {"-newkey", "ec",      "-pkeyopt",         "ec_paramgen_curve:prime256v1",
            "-nodes",  "-keyout", Path(name + ".key")};
  }
  void MakeCA(const std::string& name) const {
    std::vector<std::string> args = {"req",   "-x509",       "-days", "1",
                                     "-subj", "/CN=" + name, "-out",  Path(name + ".crt")};
    for (auto& a : NewKey(name)) args.push_back(a);
    Openssl(args);
  }
  void MakeSigned(const std::string& name, const std::string& ca, const std::string& ext) const {
    std::vector<std::string> args = {"req", "-subj", "/CN=" + name, "-out", Path(name + ".csr")};
    for (auto& a : NewKey(name)) args.push_back(a);
    Openssl(args);
    Openssl({"x509", "-req", "-days", "1", "-in", Path(name + ".csr"), "-CA", Path(ca + ".crt"),
             "-CAkey", Path(ca + ".key"), "-CAcreateserial", "-extfile", Path(ext), "-out",
             Path(name + ".crt")});
  }

  testsupport::TempDir dir_;
};

}  // namespace kestu::web::test
