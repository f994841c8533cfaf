#!/bin/bash
# Folders, on both targets: -r of check, load -o and save -o walks a folder
# whose names are in three scripts (and in no encoding at all), folders
# among them, in name order, told by content, without following links to
# folders or opening FIFOs, and says what it skipped; -o DIR writes a file
# found under a folder by its path below it, and an absolute or climbing
# name by its path below the current folder (else by its base name), never
# with a ':' on Windows; check takes --files-from; on Windows the tool
# expands * and ? itself.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 7 5 3 plain.sgi
"$SGITOOL" load plain.sgi plain.png
ok=$("$SGITOOL" check plain.sgi | sed 's/^OK   plain.sgi  //')

# ---- check -r: names in three scripts, folders among them ----
mkdir -p tex/Ж Тексту́ры
for name in plain.rgb 水.rgb Ω.rgb été.rgb Ж/деталь.rgb; do cp plain.sgi "tex/$name"; done
cp plain.sgi Тексту́ры/a.rgb
echo text >tex/notes.txt
"$SGITOOL" check -r tex >out.txt 2>err.txt
status=$?
# Name order is the order of the names' UTF-8 bytes.
cat >want.txt <<TEXT
OK   tex/plain.rgb  $ok
OK   tex/été.rgb  $ok
OK   tex/Ω.rgb  $ok
OK   tex/Ж/деталь.rgb  $ok
OK   tex/水.rgb  $ok
5 files: 5 OK, 0 WARN, 0 FAIL; skipped 1 not SGI
TEXT
check "check -r walks names in three scripts and their folders, in name order, and counts what it skipped" \
    eval "same_bytes out.txt want.txt && test $status -eq 0 && test ! -s err.txt"
"$SGITOOL" check -r Тексту́ры >out.txt 2>err.txt
check "check -r takes a folder of such a name" \
    eval "test $? -eq 0 && test \"\$(cat out.txt)\" = 'OK   Тексту́ры/a.rgb  $ok'"

# A name that is no UTF-8 (Latin-1 bytes) is checked like any other.
mkdir latin
cp plain.sgi "latin/$(printf 'caf\xe9.rgb')"
cp plain.sgi latin/tea.rgb
"$SGITOOL" check -r latin >out.txt 2>err.txt
check "check -r checks a name that is no UTF-8 too" \
    eval "test $? -eq 0 && tail -1 out.txt | grep -qx '2 files: 2 OK, 0 WARN, 0 FAIL'"

# ---- the walk: by content, no link to a folder followed, no FIFO opened ----
mkdir -p walk/deep elsewhere
cp plain.sgi walk/deep/picture.png        # SGI, by its first bytes
echo "not a picture" >walk/fake.rgb        # named SGI, but it is not
cp plain.sgi elsewhere/far.rgb
cp plain.png walk/picture.png
ln -s .. walk/deep/loop
ln -s ../elsewhere walk/far
ln -s deep/picture.png walk/to-file.sgi
mkfifo walk/pipe.rgb
specials=1
if [ -z "${SGI_EMULATOR:-}" ]; then
    # Wine lists no link to nothing at all.
    ln -s nowhere walk/dangling.rgb
    specials=2
fi
[ $specials -eq 1 ] && what="1 FIFO, device or dangling link" || what="2 FIFOs, devices or dangling links"
timeout 60 "$SGITOOL" check -r walk >out.txt 2>err.txt
status=$?
cat >want.txt <<TEXT
OK   walk/deep/picture.png  $ok
OK   walk/to-file.sgi  $ok
2 files: 2 OK, 0 WARN, 0 FAIL; skipped 2 not SGI, 2 links to folders, $what
TEXT
check "check -r: SGI files by content; links to folders, FIFOs and links to nothing skipped and counted" \
    eval "same_bytes out.txt want.txt && test $status -eq 0"
timeout 60 "$SGITOOL" load -r -o lout walk 2>err.txt
status=$?
check "load -r -o: the SGI files under the folder, each by its path below it, and a line of what was skipped" \
    eval "test $status -eq 0 && same_bytes lout/deep/picture.png plain.png && same_bytes lout/to-file.png plain.png &&
          test \$(find lout -type f | wc -l) -eq 2 &&
          grep -qx 'sgitool: -r skipped 2 not SGI, 2 links to folders, $what' err.txt &&
          grep -q '^sgitool: 2 files converted, 0 failed' err.txt"
mkdir -p lout
echo "GIF89a" >lout/animation.gif
echo "words" >lout/notes.txt
timeout 60 "$SGITOOL" save -r -o sout lout 2>err.txt
status=$?
check "save -r -o: every file of a kind save reads, by content; the others skipped and counted" \
    eval "test $status -eq 0 && test -s sout/deep/picture.sgi && test -s sout/to-file.sgi &&
          test \$(find sout -type f | wc -l) -eq 2 &&
          grep -qx 'sgitool: -r skipped 2 of no kind save reads' err.txt"
rm walk/pipe.rgb

"$SGITOOL" load -r -o lout2 tex Тексту́ры 2>err.txt
check "load -r -o walks folders of names in three scripts" \
    eval "test $? -eq 0 && same_bytes lout2/Ж/деталь.png plain.png && same_bytes lout2/水.png plain.png &&
          same_bytes lout2/a.png plain.png && test \$(find lout2 -type f | wc -l) -eq 6"
for command in load save; do
    "$SGITOOL" $command -r plain.sgi x.sgi >/dev/null 2>err.txt
    check "$command -r without -o DIR is a usage error" \
        eval "test $? -eq 2 && grep -qx 'sgitool: -r goes with -o DIR' err.txt"
done

# A folder that cannot be read is named, and counts as failed. Root reads
# every folder: as root the tool runs in a user namespace of its own, where
# it keeps its uid but none of root's privileges over the files.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(unshare -U)
if [ ${#as_user[@]} -eq 0 ] || unshare -U true 2>/dev/null; then
    mkdir -p locked/inner
    cp plain.sgi locked/first.rgb
    cp plain.sgi locked/inner/hidden.rgb
    chmod 000 locked/inner
    "${as_user[@]}" "$SGITOOL" check -r locked >out.txt 2>err.txt
    check "check -r: a folder that cannot be read FAILs with the reason" \
        eval "test $? -eq 1 && grep -qx 'FAIL locked/inner  cannot open: Permission denied' out.txt &&
              tail -1 out.txt | grep -qx '2 files: 1 OK, 0 WARN, 1 FAIL'"
    "${as_user[@]}" "$SGITOOL" load -r -o lockout locked 2>err.txt
    check "load -r: a folder that cannot be read is named and fails" \
        eval "test $? -eq 1 && grep -qx 'sgitool: locked/inner: cannot open: Permission denied' err.txt &&
              grep -q '^sgitool: 1 file converted, 1 failed' err.txt"
    chmod 755 locked/inner
else
    skip "a folder that cannot be read (root reads every folder, and no user namespace can be made)"
fi

# ---- -o DIR: absolute and climbing names ----
mkdir -p here/in/a
cp plain.sgi here/in/a/b.rgb
cp plain.sgi elsewhere/c.rgb
cd here
# INPUT|OUTPUT below out/, from the folder here/.
while IFS='|' read -r input want; do
    rm -rf out
    "$SGITOOL" load -o out "$input" 2>../err.txt
    status=$?
    got=$(cd out 2>/dev/null && find . -type f | sed 's|^\./||')
    check "load -o out $input writes out/$want" eval "test $status -eq 0 && test '$got' = '$want'"
done <<TABLE
$WORK/here/in/a/b.rgb|in/a/b.png
in/../in/a/b.rgb|in/a/b.png
../here/in/a/b.rgb|in/a/b.png
$WORK/elsewhere/c.rgb|c.png
../elsewhere/c.rgb|c.png
./in/./a/b.rgb|in/a/b.png
TABLE
"$SGITOOL" load -o out "$WORK/here/in/a/b.rgb" in/a/b.rgb 2>../err.txt
check "an absolute name and a relative one of the same file clash, and are named" \
    eval "test $? -eq 1 && grep -qx 'sgitool: $WORK/here/in/a/b.rgb and in/a/b.rgb would both be written to out/in/a/b.png' ../err.txt"
if [ -n "${SGI_EMULATOR:-}" ]; then
    # Z: is the drive of the current folder under Wine: Z:in\a\b.rgb is
    # in\a\b.rgb, and no output takes the ':'.
    rm -rf out
    "$SGITOOL" load -o out 'Z:in\a\b.rgb' "$(winepath -w "$WORK/elsewhere/c.rgb" 2>/dev/null)" 2>../err.txt
    status=$?
    got=$(cd out && find . | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    check "a drive-relative name and a drive's full path: no ':' in any output" \
        eval "test $status -eq 0 && test '$got' = '. c.png in in/a in/a/b.png '"
fi
cd ..

# ---- check --files-from ----
printf '%s\n' tex/水.rgb plain.sgi >list.txt
"$SGITOOL" check --files-from list.txt tex/Ω.rgb >out.txt 2>err.txt
cat >want.txt <<TEXT
OK   tex/Ω.rgb  $ok
OK   tex/水.rgb  $ok
OK   plain.sgi  $ok
3 files: 3 OK, 0 WARN, 0 FAIL
TEXT
check "check --files-from: the operands, then the list's names" eval "test $? -eq 0 && same_bytes out.txt want.txt"
printf '%s\0' tex Тексту́ры | "$SGITOOL" check -r -0 --files-from - >out.txt 2>err.txt
check "check -r -0 --files-from -: folders from a NUL-separated list on standard input" \
    eval "test $? -eq 0 && tail -1 out.txt | grep -qx '6 files: 6 OK, 0 WARN, 0 FAIL; skipped 1 not SGI'"

# ---- wildcards: the tool's own on Windows, the shell's on Linux ----
mkdir -p wild/sub1 wild/sub2
for name in B.RGB a.rgb c.rgba Ω.rgb 𝒜.sgi sub1/x.rgb sub2/y.rgb; do cp plain.sgi "wild/$name"; done
if [ -n "${SGI_EMULATOR:-}" ]; then
    "$SGITOOL" load -o wout 'wild\*.rgb' 2>err.txt
    got=$(cd wout/wild 2>/dev/null && ls | LC_ALL=C sort | tr '\n' ' ')
    check "load -o out 'wild\\*.rgb' expands the wildcard, regardless of case" \
        eval "test $? -eq 0 && test '$got' = 'B.png a.png Ω.png '"
    "$SGITOOL" check 'wild/?.RGB' 'wild\sub?\*' >out.txt 2>err.txt
    cat >want.txt <<TEXT
OK   wild/B.RGB  $ok
OK   wild/a.rgb  $ok
OK   wild/Ω.rgb  $ok
OK   wild\\sub1\\x.rgb  $ok
OK   wild\\sub2\\y.rgb  $ok
5 files: 5 OK, 0 WARN, 0 FAIL
TEXT
    check "? (one character, Ω too) and * match in name order, in a folder's component too" eval "test $? -eq 0 && same_bytes out.txt want.txt"
    "$SGITOOL" info 'wild\Ω*' >out.txt 2>err.txt
    check "a wildcard after a name in another script" eval "test $? -eq 0 && grep -qx 'file: wild\\\\Ω.rgb' out.txt"
    "$SGITOOL" info 'wild\?.sgi' >out.txt 2>err.txt
    check "? takes a character outside the BMP (two UTF-16 units) as one" \
        eval "test $? -eq 0 && grep -qx 'file: wild\\\\𝒜.sgi' out.txt"
else
    "$SGITOOL" check 'wild/*.rgb' >out.txt 2>err.txt
    check "on Linux a name that holds * is a name (the shell expands wildcards)" \
        eval "test $? -eq 1 && grep -q '^FAIL wild/\*.rgb  cannot open: No such file or directory' out.txt"
fi
"$SGITOOL" load -o wout2 'wild/*.none' 2>err.txt
check "a pattern that matches nothing is a name that cannot be opened" \
    eval "test $? -eq 1 && grep -qx 'sgitool: wild/\*.none: cannot open: No such file or directory' err.txt"

finish
