#pragma once

// The text exposition format, written straight into one string: a scrape's text is built once
// per scrape, and the stream-based serializer of the client library spends most of its time in
// stream and locale machinery. The text is that serializer's but in two points: a value has the
// fewest digits that read back as the same double (that serializer's sixteen digits turn 66.4
// into 66.40000000000001), and a HELP text's backslash and line feed are escaped as the format
// asks (that serializer writes them raw, so a line feed would end the comment early).

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

namespace kestu::exporter {

std::string Expose(const std::vector<prometheus::MetricFamily>& families);

}  // namespace kestu::exporter
