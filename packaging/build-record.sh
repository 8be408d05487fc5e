#!/bin/sh
# A release's build record, in the deb822 form of Debian's .buildinfo: what
# was built (version, commit, release time), where (the build architecture
# and the Debian release), the SHA-256 of every other release file, and
# every package whose files went into building the programs and packing the
# release, with its exact version and architecture. The packages are read
# off this machine: those the doors of a release install (dependencies.sh
# packages), those holding the tools the packing runs, and all they depend
# on as installed here. The same commit on the same packages gives the same
# record, byte for byte.
# Usage: packaging/build-record.sh VERSION COMMIT FILE...
#   (in the release folder; prints the record)
set -eu
[ $# -ge 3 ] || { echo "usage: $0 VERSION COMMIT FILE..." >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
version=$1
commit=$2
shift 2
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"

# The tools the release's scripts run that no door installs: Debian's
# essential packages hold most.
tools="sh awk sed find sort tar gzip xz sha256sum strip make dpkg-deb"
owner() { # command -> the package that installed it
    path=$(readlink -f "$(command -v "$1")") || { echo "$0: no $1 here" >&2; exit 1; }
    # On a merged-/usr system dpkg may know the file by its older name.
    found=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "${path#/usr}" 2>/dev/null) ||
        { echo "$0: no package installed $path" >&2; exit 1; }
    printf '%s\n' "$found" | sed -n '1s/:.*//p'
}
seeds=$("$top/dependencies.sh" packages)
for tool in $tools; do
    seeds="$seeds
$(owner "$tool")"
done

# Every installed package and what it depends on; a dependency goes to the
# installed package of that name, or one that provides it, of the
# dependent's architecture first, then one for all, then any; of
# alternatives, the first installed.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Pre-Depends}, ${Depends}\t${Provides}\n')
packages=$(printf '%s\n' "$installed" | awk -F'\t' -v seeds="$seeds" -v native="$(dpkg --print-architecture)" '
    function names(list, into,    n, i, items) {
        n = split(list, items, /[[:space:]]*,[[:space:]]*/)
        for (i = 1; i <= n; ++i) { sub(/[[:space:]]*\(.*/, "", items[i]); if (items[i] != "") into[i] = items[i] }
        return n
    }
    function resolve(name, arch,    base, choice) {
        sub(/:any$/, "", name)
        if (name ~ /:/) { if (name in version) return name; base = name; sub(/:.*/, "", base) } else base = name
        if ((base ":" arch) in version) return base ":" arch
        if ((base ":all") in version) return base ":all"
        if ((base ":" native) in version) return base ":" native
        if (base in any) return any[base]
        if ((base ":" arch) in provider) return provider[base ":" arch]
        if (base in provided) return provided[base]
        return ""
    }
    $1 ~ /^ii/ {
        id = $2 ":" $3
        version[id] = $4
        depends[id] = $5
        if (!($2 in any)) any[$2] = id
        n = names($6, items)
        for (i = 1; i <= n; ++i) if (i in items) {
            provider[items[i] ":" $3] = id
            if (!(items[i] in provided)) provided[items[i]] = id
        }
        delete items
    }
    END {
        count = split(seeds, queue, /[[:space:]]+/)
        for (i = 1; i <= count; ++i) {
            id = queue[i]
            if (id == "") continue
            if (id !~ /:/) id = resolve(id, native)
            if (id == "" || (id in taken)) continue
            taken[id] = 1
            arch = id; sub(/^[^:]*:/, "", arch)
            n = split(depends[id], clauses, /[[:space:]]*,[[:space:]]*/)
            for (c = 1; c <= n; ++c) {
                m = split(clauses[c], alternatives, /[[:space:]]*\|[[:space:]]*/)
                for (a = 1; a <= m; ++a) {
                    name = alternatives[a]
                    sub(/[[:space:]]*[([].*/, "", name)
                    sub(/^[[:space:]]+/, "", name)
                    if (name == "") continue
                    found = resolve(name, arch)
                    if (found != "") { queue[++count] = found; break }
                }
            }
        }
        for (id in taken) printf " %s (= %s)\n", id, version[id]
    }' | LC_ALL=C sort)

release=$(. /etc/os-release && echo "$PRETTY_NAME")
echo "Format: 1.0"
echo "Source: rachmonik"
echo "Version: $version"
echo "Commit: $commit"
echo "Build-Origin: $(dpkg-vendor --query Vendor)"
echo "Build-Architecture: $(dpkg --print-architecture)"
echo "Build-Release: $release"
echo "Environment:"
echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
echo "Checksums-Sha256:"
for file in "$@"; do
    echo " $(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %s "$file") $file"
done
echo "Installed-Build-Depends:"
printf '%s\n' "$packages" | sed '$!s/$/,/'
