#!/usr/bin/env bash
# Placeholder until its tests arrive.
set -euo pipefail
echo "$(basename "$0"): nothing yet"
