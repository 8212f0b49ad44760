#!/usr/bin/env bash
# One tarball an integrator ships, from a built tree: the stripped library and
# its debug file, the header, the examples and the README. It checks the
# library as a recorder's loader will meet it before it writes anything, and
# prints the tarball's path on its last line.
#   tools/dist.sh TREE ARCH OUTDIR     (./tav dist runs it for build/i386 and build/native)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 3 ] || { echo "usage: tools/dist.sh TREE ARCH OUTDIR" >&2; exit 2; }
tree=$1 arch=$2 out=$3
library=$tree/dist/libtavpi.so

fail() { echo "dist: $library: $*" >&2; exit 1; }
[ -f "$library" ] && [ -f "$library.debug" ] && [ -f "$tree/dist/release" ] ||
  fail "missing; build the tree's tavpi_dist target first"

# What the loader sees: the eight entry points and nothing else exported,
# nothing needed beyond the C library, no symbols or debug information left,
# and the link to the debug file that a debugger follows.
exports=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort | paste -sd' ' -)
[ "$exports" = "Close IOCTL Load Open Read Seek Unload Write" ] || fail "exports $exports"
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | paste -sd' ' -)
for name in $needed; do
  case "$name" in
    libc.so.6 | libm.so.6 | ld-linux*) ;;
    *) fail "needs $name" ;;
  esac
done
sections=$(readelf -S -W "$library")
grep -q '\.gnu_debuglink' <<<"$sections" || fail "has no debug link"
! grep -q -E '\.symtab|\.debug_info' <<<"$sections" || fail "is not stripped"
readelf -S -W "$library.debug" | grep -q '\.debug_info' || fail "its debug file holds no debug information"
release=$(cat "$tree/dist/release")
grep -a -q "TavPI release $release" "$library" || fail "does not say it is release $release"
glibc=$(objdump -T "$library" | sed -n 's/.*(GLIBC_\([0-9.]*\)).*/\1/p' | sort -u -V | tail -n 1)

# The release from the build (CMakeLists.txt's project version), the commit
# from git: two tarballs of one release made from different commits differ.
commit=$(git -C "$top" describe --always --dirty --abbrev=7 2>/dev/null || echo unknown)
name=tavpi-$release-$commit-$arch
stage=$out/$name
rm -rf "$stage" "$out/$name.tar.gz"
mkdir -p "$stage/include/host" "$stage/examples"
cp "$library" "$library.debug" "$stage/"
cp "$top/src/host/HostRecords.h" "$stage/include/host/"
cp "$top/examples/"* "$stage/examples/"
cp "$top/README.md" "$stage/"
printf 'TavPI %s, commit %s, %s; needs %s or newer\n' "$release" "$commit" "$arch" "glibc $glibc" >"$stage/VERSION"
tar -C "$out" --sort=name --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
rm -rf "$stage"
echo "$out/$name.tar.gz"
