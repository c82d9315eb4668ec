#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the programs (not the tests: scripts/test.sh builds those,
# with GoogleTest), and starts the window. Warnings stay warnings here: a newer compiler than
# Debian 12's may find new ones.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh -DSNIPWELL_BUILD_TESTS=OFF -DSNIPWELL_WERROR=OFF
exec build/app/snipwell
