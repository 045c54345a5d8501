#!/usr/bin/env bash
# Makes the signature tests' fixtures in OUT with the real minisign: two fresh key pairs without
# a password (trusted, other), the package PACKAGE as ORVOUpdate.Bin with README beside it, and
# its signatures by the trusted key (prehashed, the default, and legacy) and by the other key,
# all with the trusted comment "V1.2 for model X". Nothing of it is kept in the repository.
set -euo pipefail
out=$1 package=$2 readme=$3
minisign=${MINISIGN:-minisign}
mkdir -p "$out"
cd "$out"
rm -f trusted.pub trusted.key other.pub other.key ./*.minisig
for key in trusted other; do
  "$minisign" -G -W -f -p "$key.pub" -s "$key.key" </dev/null >/dev/null
done
cp "$package" ORVOUpdate.Bin
cp "$readme" readme.txt
comment="V1.2 for model X"
"$minisign" -S -s trusted.key -m ORVOUpdate.Bin -x prehashed.minisig -t "$comment" </dev/null
"$minisign" -S -l -s trusted.key -m ORVOUpdate.Bin -x legacy.minisig -t "$comment" </dev/null
"$minisign" -S -s other.key -m ORVOUpdate.Bin -x other.minisig -t "$comment" </dev/null
# The stamp that the build waits for, last.
touch fixtures.stamp
