#!/bin/sh
# The installer waits for apt's lock while another program holds it (Debian
# runs apt by itself), saying so once, and gives up with a clear line when
# the lock never comes free. apt, dpkg-query, id and sleep are stand-ins:
# root with the release's packages missing, an apt whose lock is held for
# a given number of tries, and sleeps that take no time.
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"

mkdir "$work/bin"
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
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

install_zip() { # tries the lock is held -> what the installer said, its status
    rm -f "$work/tries" "$work/sleeps"
    echo "$1" >"$work/held"
    PATH="$work/bin:$PATH" "$source/dependencies.sh" release 2>&1
    echo "status $?"
}

expect "a lock held for two tries: waited for, said once" \
    "Installing what packs the release: zip dpkg-dev
Waiting up to 5 minutes for apt's lock /var/lib/apt/lists/lock, held by apt-get (process 4242): another package manager is at work
status 0" "$(install_zip 2)"
expect "and apt then ran: update twice refused, then update and install" "4" "$(cat "$work/tries")"

expect "a lock that never comes free: given up after 5 minutes, named" \
    "Installing what packs the release: zip dpkg-dev
Waiting up to 5 minutes for apt's lock /var/lib/apt/lists/lock, held by apt-get (process 4242): another package manager is at work
dependencies: apt-get update failed:
apt's lock /var/lib/apt/lists/lock, held by apt-get (process 4242) was not freed within 5 minutes
status 1" "$(install_zip 1000)"
expect "having waited 5 s at a time for 5 minutes" "60" "$(wc -l <"$work/sleeps")"

finish_checks
