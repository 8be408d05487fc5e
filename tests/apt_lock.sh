#!/bin/bash
# The installer waits for apt's lock while another program holds it (Debian
# runs apt by itself), saying so once, and gives up with a clear line when
# the lock never comes free. apt, dpkg-query, sudo and sleep are
# stand-ins: the release's packages missing, a sudo that lets anyone be
# root (for a user, the installer asks it), an apt whose lock is held for a
# given number of tries, and sleeps that take no time.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"

mkdir "$work/bin"
# shellcheck disable=SC2016 # the stand-in's own arguments, not ours
printf '#!/bin/sh\n[ "$1" != -n ] || shift\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho sleep >>"%s/sleeps"\n' "$work" >"$work/bin/sleep"
cat >"$work/bin/apt-get" <<STANDIN
#!/bin/sh
tries=\$(cat "$work/tries" 2>/dev/null || echo 0)
echo \$((tries + 1)) >"$work/tries"
if [ "\$tries" -lt "\$(cat "$work/held")" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
STANDIN
chmod +x "$work/bin/"*

install_release_tools() { # tries the lock is held -> what the installer said
    rm -f "$work/tries" "$work/sleeps"
    echo "$1" >"$work/held"
    PATH="$work/bin:$PATH" "$source/dependencies.sh" release 2>&1
}

waiting="Installing what builds and rebuilds a release: sbuild mmdebstrap uidmap debian-archive-keyring dpkg-dev mount iproute2 diffoscope-minimal
Waiting up to 5 minutes for apt's lock /var/lib/apt/lists/lock, held by apt-get (process 4242): another package manager is at work"
expect_output "a lock held for two tries: waited for, said once" "$waiting" install_release_tools 2
expect_output "and apt then ran: update twice refused, then update and install" "4" cat "$work/tries"

expect_output "a lock that never comes free: given up after 5 minutes, named" "$waiting
dependencies: apt-get update failed: 
apt's lock /var/lib/apt/lists/lock, held by apt-get (process 4242) was not freed within 5 minutes
status 1" install_release_tools 1000
count_sleeps() { wc -l <"$work/sleeps"; }
expect_output "having waited 5 s at a time for 5 minutes" "60" count_sleeps

finish_checks
