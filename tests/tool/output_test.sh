#!/bin/bash
# What becomes of an OUT that exists: sgitool replaces the file OUT names
# only once the new one is complete, keeps its mode, follows a symbolic link
# to the file it points at, refuses a read-only file, and leaves no
# temporary file behind, also when it is interrupted.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 9 7 3 in.sgi
"$SGITOOL" load in.sgi want.pam || exit 1

# ---- mode, links ----
echo old >private.pam
chmod 600 private.pam
"$SGITOOL" load in.sgi private.pam
check "a replaced OUT keeps its mode" eval '[ "$(stat -c %a private.pam)" = 600 ] && same_bytes private.pam want.pam'

if [ "$(id -u)" = 0 ]; then
    echo old >owned.pam
    chown nobody:nogroup owned.pam
    "$SGITOOL" load in.sgi owned.pam
    check "a replaced OUT keeps its owner and group where permitted" \
        eval '[ "$(stat -c %U:%G owned.pam)" = nobody:nogroup ] && same_bytes owned.pam want.pam'
fi

mkdir real
echo old >real/target.pam
ln -s real/target.pam link.pam
"$SGITOOL" load in.sgi link.pam
check "a symbolic link is followed and its target replaced" \
    eval '[ -L link.pam ] && [ "$(readlink link.pam)" = real/target.pam ] && same_bytes real/target.pam want.pam'
ln -s real/new.pam dangling.pam
"$SGITOOL" load in.sgi dangling.pam
check "a link to a file not yet there makes that file" eval '[ -L dangling.pam ] && same_bytes real/new.pam want.pam'

echo old >first.pam
ln first.pam second.pam
"$SGITOOL" load in.sgi first.pam
check "a hard-linked OUT becomes a file of its own; the other link keeps the old contents" \
    eval 'same_bytes first.pam want.pam && [ "$(cat second.pam)" = old ] && [ "$(stat -c %h second.pam)" = 1 ]'

# ---- refusals ----
# Root may write any file: the check then runs as nobody, in a folder of
# its own.
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    mkdir -m 777 shared
    cp in.sgi shared/
    chmod 755 "$WORK"
    cd shared
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
echo old >locked.pam
chmod 444 locked.pam
if [ "$(id -u)" = 0 ] && [ ${#as_user[@]} -eq 0 ]; then
    skip "a read-only OUT is refused (root, and no setpriv to be another user)"
else
    "${as_user[@]}" "$SGITOOL" load in.sgi locked.pam 2>err.txt
    status=$?
    check "a read-only OUT is refused with the reason and left as it was" \
        eval "test $status -eq 1 && grep -qx 'sgitool: locked.pam: is read-only (--force replaces it)' err.txt && [ \"\$(cat locked.pam)\" = old ]"
fi
cd "$WORK" || exit 1
mkdir folder.pam
"$SGITOOL" load in.sgi folder.pam 2>err.txt
status=$?
check "a directory as OUT is refused" eval "test $status -eq 1 && grep -qx 'sgitool: folder.pam: is a directory' err.txt"

# ---- names ----
long=$(printf 'n%.0s' $(seq 251)).pam # 255 bytes, the most a name may have
"$SGITOOL" load in.sgi "$long"
check "an OUT name of 255 bytes works" eval 'same_bytes "$long" want.pam && no_output_left x/nothing'

# ---- interrupted ----
# A large PNG takes long enough to write that the signal finds the
# temporary file there; the test waits until it exists. Job control keeps
# SIGINT from being ignored in the background job.
set -m
"$SGISAMPLE" --rle 4096 4096 4 big.sgi
for sig in INT TERM HUP; do
    mkdir -p sig-$sig
    "$SGITOOL" load big.sgi sig-$sig/big.png &
    pid=$!
    for _ in $(seq 500); do
        compgen -G "sig-$sig/.sgitool-*" >/dev/null && break
        sleep 0.01
    done
    kill -$sig $pid
    wait $pid
    status=$?
    want=$((128 + $(kill -l $sig)))
    check "SIG$sig ends with $want and leaves no temporary file" \
        eval "test $status -eq $want && no_output_left sig-$sig/big.png"
done

finish
