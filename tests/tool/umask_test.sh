#!/bin/bash
# A umask that takes the owner's writing away (0222, 0277) stops nothing:
# save, whose temporary file the module opens again to write it, works as
# load does, and the file it leaves has the mode a shell's redirection
# would give it (0666 less the umask), or an existing OUT's own mode. Run
# as this user and, by root, as nobody too (root may write any file, so
# that only another user meets the mode).
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --pam 9 7 3 good.pam
"$SGISAMPLE" --rle 9 7 3 good.sgi
"$SGITOOL" save good.pam want.sgi || exit 1
"$SGITOOL" load good.sgi want.pam || exit 1

users=("$(id -un)")
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    users+=(nobody)
    chmod 755 "$WORK"
else
    skip "as another user (not root, or no setpriv)"
fi
export TMPDIR=$WORK/tmp # where the copy for standard output is made
mkdir -m 777 "$TMPDIR"

for user in "${users[@]}"; do
    as=()
    [ "$user" = nobody ] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    for mask in 0222 0277; do
        mode=$(printf '%o' $((0666 & ~8#$mask)))
        dir=$user-$mask
        mkdir -m 777 $dir
        echo old >$dir/kept.sgi
        chmod 640 $dir/kept.sgi
        [ "$user" = nobody ] && chown nobody:nogroup $dir/kept.sgi
        # command, OUT, the file it should match, the mode it should have
        for case in "save good.pam new.sgi want.sgi $mode" "save good.pam kept.sgi want.sgi 640" \
            "load good.sgi new.pam want.pam $mode"; do
            read -r command in out want want_mode <<<"$case"
            (cd $dir && umask $mask && "${as[@]}" "$SGITOOL" $command ../$in $out 2>err.txt)
            status=$?
            check "under umask $mask, as $user, $command writes ${out%.*} OUT with mode $want_mode" \
                eval "test $status -eq 0 && test ! -s $dir/err.txt && same_bytes $dir/$out $want && [ \"\$(stat -c %a $dir/$out)\" = $want_mode ]"
        done
        (cd $dir && umask $mask && "${as[@]}" "$SGITOOL" save ../good.pam - 2>err.txt >../$dir.stdout.sgi)
        check "under umask $mask, as $user, save IN - writes the file" \
            eval "test $? -eq 0 && test ! -s $dir/err.txt && same_bytes $dir.stdout.sgi want.sgi"
        check "...and leaves no temporary file" eval "test -z \"\$(ls -A \"\$TMPDIR\" $dir | grep sgitool-)\""
    done
done

finish
