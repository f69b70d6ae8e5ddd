#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# in-root.sh ROOT COMMAND...: COMMAND as root inside ROOT (see dist_in_root), for callers that
# are not this folder's scripts, such as a tmux session.
set -euo pipefail
. "$(dirname "$0")/common.sh"
dist_in_root "$@"
