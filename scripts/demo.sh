#!/usr/bin/env bash
# Runs kestu on simulated devices. The processes the simulator reports as holding device memory
# are stand-in workloads of the demo's own (scripts/standins.sh): two ranks of a training job,
# an inference server and a notebook kernel. Without them the simulator would pick real
# processes of the host. They end when kestu ends, however it ends, and each also ends by
# itself once this script is gone, so a demo killed outright leaves none behind.
#
# Usage: scripts/demo.sh [build directory, default build/release]
set -uo pipefail

build=$(cd "${1:-build/release}" && pwd) || exit 1
# shellcheck source=scripts/standins.sh
. "$(dirname "$0")/standins.sh"

# kestu runs in the foreground: a signal that this script gets while it runs is acted on once
# kestu has ended, and exits through here.
trap end_standins EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

start_standins
PATH="$build/sim:$PATH" HYSMI_SIM_PIDS=$(standin_pid_list) "$build/kestu"
