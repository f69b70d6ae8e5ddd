// The exporter on the proc trees of three Kubernetes nodes, one per layout the kubelet gives its
// control groups (tests/e2e/kubepods): each device process carries its pod's UID and its
// container's short id, read from its groups with no daemon asked.

#include <gtest/gtest.h>

#include "tests/support/exporter.h"

namespace {

TEST(ExporterWorkload, PodAndContainerOnEveryKubeletLayout) {
  for (const char* layout : {"v1-cgroupfs", "v1-systemd", "v2-systemd"}) {
    SCOPED_TRACE(layout);
    testsupport::Exporter exporter(
        {{"HOST_PROC", std::string(KESTU_SOURCE_DIR) + "/tests/e2e/kubepods/" + layout},
         {"HYSMI_SIM_PIDS", "4301,4302"}},
        {"--collect.processes", "--collect.jobs"});
    EXPECT_TRUE(testsupport::WaitForSeries(exporter, "kestu_dcu_process_info",
                                           {{"pid", "4301"},
                                            {"command", "train"},
                                            {"container", "3f4a9c2e1b7d"},
                                            {"pod_uid", "5b1e9a6c-2f3d-4e8a-9b7c-1d2e3f4a5b6c"},
                                            {"slurm_job", ""}},
                                           std::chrono::seconds(10)));
    auto serve = testsupport::WaitForSeries(exporter, "kestu_dcu_process_info", {{"pid", "4302"}},
                                            std::chrono::seconds(10));
    ASSERT_TRUE(serve);
    EXPECT_EQ(testsupport::LabelOf(*serve, "container"), "9e8d7c6b5a4f") << *serve;
    EXPECT_EQ(testsupport::LabelOf(*serve, "pod_uid"), "c0ffee00-1234-4abc-8def-0123456789ab")
        << *serve;
    // No process here belongs to a job.
    EXPECT_TRUE(testsupport::SeriesOf(testsupport::HttpGet(exporter.MetricsUrl()).body,
                                      "kestu_dcu_job_info")
                    .empty());
  }
}

}  // namespace
