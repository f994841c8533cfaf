#!/bin/bash
# File names in three scripts (Latin with accents, Cyrillic, Chinese), on
# both targets: every command opens, makes and renames them, in folders of
# such names too, and prints them as they are, on a terminal (a console
# under Wine) and into a file; --module and the tool's own folder may have
# such names, and --files-from lists them. Windows takes names as UTF-16;
# the tool carries them as UTF-8, which is what a file or pipe gets.
. "$(dirname "$0")/lib.sh" "$1"

names=(café.rgb файл.rgb 画像.rgb)
"$SGISAMPLE" --rle 7 5 3 plain.sgi
for name in "${names[@]}"; do cp plain.sgi "$name"; done

# ---- info, load and save by name ----
"$SGITOOL" info "${names[@]}" >out.txt 2>err.txt
status=$?
check "info opens each name and prints it as it is" \
    eval "test $status -eq 0 && test ! -s err.txt && test \"\$(grep '^file: ' out.txt | tr '\n' ' ')\" = 'file: café.rgb file: файл.rgb file: 画像.rgb '"
"$SGITOOL" load plain.sgi plain.png
"$SGITOOL" save plain.png plain-saved.sgi
for name in "${names[@]}"; do
    stem=${name%.rgb}
    "$SGITOOL" load "$name" "出力-$stem.png" 2>err.txt
    check "load $name writes 出力-$stem.png" eval "test $? -eq 0 && same_bytes '出力-$stem.png' plain.png"
    "$SGITOOL" save "出力-$stem.png" "保存-$stem.sgi" 2>err.txt
    check "save 出力-$stem.png writes 保存-$stem.sgi" eval "test $? -eq 0 && same_bytes '保存-$stem.sgi' plain-saved.sgi"
done
check "no temporary file is left beside them" eval "test -z \"\$(ls -A | grep '^\.sgitool-')\""
"$SGITOOL" load 無い.rgb 無い.png 2>err.txt
check "a missing name is named as it is" \
    eval "test $? -eq 1 && grep -qx 'sgitool: 無い.rgb: cannot open: No such file or directory' err.txt"
cp plain.png 'сам ü.png'
"$SGITOOL" save --force-name 'сам ü.png' 'сам ü.png' 2>err.txt
check "an OUT that is the input is known as such through a name of its own" \
    eval "test $? -eq 1 && grep -qx 'sgitool: сам ü.png: is сам ü.png itself (write another file)' err.txt && same_bytes 'сам ü.png' plain.png"

# ---- folders of such names, made by -o ----
mkdir -p дир/目录
cp plain.sgi дир/目录/café.rgb
"$SGITOOL" load -o 出力 дир/目录/café.rgb 画像.rgb 2>err.txt
check "load -o makes folders of such names" \
    eval "test $? -eq 0 && same_bytes 出力/дир/目录/café.png plain.png && same_bytes 出力/画像.png plain.png"
# Case is told apart as the file system tells it: on Windows CAFÉ.rgb and
# café.rgb are one output.
cp plain.sgi CAFÉ.rgb
"$SGITOOL" load -o 大小 CAFÉ.rgb café.rgb 2>err.txt
status=$?
if [ -n "${SGI_EMULATOR:-}" ]; then
    check "on Windows CAFÉ.rgb and café.rgb clash, whatever the script's case" \
        eval "test $status -eq 1 && grep -qx 'sgitool: CAFÉ.rgb and café.rgb would both be written to 大小/CAFÉ.png' err.txt"
else
    check "on Linux CAFÉ.rgb and café.rgb are two outputs" eval "test $status -eq 0 && test -s 大小/CAFÉ.png -a -s 大小/café.png"
fi

# ---- --files-from: the names as UTF-8, one a line or NUL-separated ----
printf '%s\r\n' "${names[@]}" >list.txt
"$SGITOOL" load -o 一覧 --files-from list.txt 2>err.txt
check "--files-from reads the names (lines ended CR LF)" \
    eval "test $? -eq 0 && same_bytes 一覧/café.png plain.png && same_bytes 一覧/файл.png plain.png && same_bytes 一覧/画像.png plain.png"
printf '%s\0' "${names[@]}" | "$SGITOOL" load -o 一覧0 -0 --files-from - plain.sgi 2>err.txt
check "--files-from - -0 reads NUL-separated names from standard input, after the operands" \
    eval "test $? -eq 0 && grep -q '^sgitool: 4 files converted, 0 failed' err.txt && same_bytes 一覧0/画像.png plain.png && same_bytes 一覧0/plain.png plain.png"

# ---- the module, and the tool itself, in such folders ----
if [ -n "${SGI_EMULATOR:-}" ]; then module=sgifilter.dll; else module=sgifilter.so; fi
mkdir -p 模块
cp "$BIN/$module" 模块/
"$SGITOOL" --module "模块/$module" info 画像.rgb >out.txt 2>err.txt
check "--module takes a folder of such a name" eval "test $? -eq 0 && grep -qx 'file: 画像.rgb' out.txt"
"$SGITOOL" --module "模块/$module" --version >out.txt 2>err.txt
check "--version reads the module there" eval "test $? -eq 0 && grep -qx 'module: 模块/$module' out.txt"
if [ -n "${SGI_EMULATOR:-}" ]; then
    mkdir -p 工具
    cp "$BIN/sgitool.exe" "$BIN/sgifilter.dll" "$BIN/hostkrnl.dll" 工具/
    "$(program "$WORK/工具/sgitool")" info 画像.rgb >out.txt 2>err.txt
    check "sgitool in a folder of such a name finds the module beside it" \
        eval "test $? -eq 0 && grep -qx 'file: 画像.rgb' out.txt"
fi

# ---- on a terminal: a console under Wine, which takes UTF-16 ----
if command -v script >/dev/null; then
    # The terminal's text without its control sequences and spaces (a
    # console draws a space as a cursor move).
    if [ -n "${SGI_EMULATOR:-}" ]; then
        printf -v command '%s %q info 画像.rgb файл.rgb 無い.rgb' "$SGI_EMULATOR" "$BIN/sgitool${SGI_EXE:-}"
    else
        printf -v command '%q info 画像.rgb файл.rgb 無い.rgb' "$BIN/sgitool"
    fi
    script -qec "$command" /dev/null >tty.txt 2>&1
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' tty.txt | tr -d ' \r' >tty-text.txt
    check "a terminal shows every name as it is, on stdout and stderr" \
        eval "grep -qx 'file:画像.rgb' tty-text.txt && grep -qx 'file:файл.rgb' tty-text.txt && grep -qx 'sgitool:無い.rgb:cannotopen:Nosuchfileordirectory' tty-text.txt"
else
    skip "names on a terminal (script is missing)"
fi

finish
