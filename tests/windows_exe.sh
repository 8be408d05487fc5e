#!/bin/bash
# What Windows and its users see of the shipped program, read back from the
# executable with tools that know nothing of how it was built.
# Usage: windows_exe.sh EXE OBJDUMP
set -u
exe=$1
objdump=$2
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

# The header fields themselves, which objdump prints alike from one binutils
# release to the next, where file's one-line summary is reworded.
header() {
    "$objdump" -f -p "$exe" | grep -E '^(architecture|Magic|Subsystem)|file format' |
        sed 's/^.*file format/file format/; s/, flags.*//' | tr -s '\t ' ' ' | awk '!seen[$0]++'
}
expect_output "32-bit (PE32) Intel 386 console program" \
    "file format pei-i386
architecture: i386
Magic 010b (PE32)
Subsystem 00000003 (Windows CUI)" header

# Only DLLs that come with every Windows: the file can be copied anywhere.
# ADVAPI32 seeds the stack protector's guard.
dlls() { pe_imports "$exe" "$objdump" | cut -d' ' -f1 | uniq; }
expect_output "imports only system DLLs" \
    "ADVAPI32.dll
KERNEL32.dll
msvcrt.dll" dlls

# objdump -t says "no symbols" of a stripped PE, and fails.
symbols() { "$objdump" -t "$exe" 2>/dev/null | grep -c '^\[' || :; }
expect_output "no symbols left in" "0" symbols

# The properties page, field by field and in the order the record holds them.
expect_output "version record as the properties page shows it" \
    "FileVersionNumber: 0.1.1.1
ProductVersionNumber: 0.1.1.1
FileFlagsMask: 0x0000
FileFlags: (none)
FileOS: Unknown (0)
ObjectFileType: Executable application
FileSubtype: 0
LanguageCode: English (U.S.)
CharacterSet: Windows, Latin1
CompanyName: 
FileVersion: 
FileDescription: Telvar (Telvo)
InternalName: 
LegalCopyright: 
LegalTrademarks: 
OriginalFileName: 
ProductName: Rachmonik 2.0 by Telvar
ProductVersion: " \
    exiftool -s -s -FileVersionNumber -ProductVersionNumber -FileFlagsMask -FileFlags \
        -FileOS -ObjectFileType -FileSubtype -LanguageCode -CharacterSet -CompanyName \
        -FileVersion -FileDescription -InternalName -LegalCopyright -LegalTrademarks \
        -OriginalFileName -ProductName -ProductVersion "$exe"

work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
record=$work/version-record
wrestool -x --raw --type=16 "$exe" >"$record"

# The record's UTF-16 strings in file order: each key, then its value if any.
strings_in_order() {
    strings -e l -n 3 "$record" | sed -n '/^StringFileInfo$/,/^VarFileInfo$/p' | sed '1d;$d' | tr '\n' ' ' | sed 's/ $//'
}
expect_output "string table keys and values in their order" \
    "040904E4 CompanyName FileVersion FileDescription Telvar (Telvo) InternalName LegalCopyright LegalTrademarks OriginalFilename ProductName Rachmonik 2.0 by Telvar ProductVersion" \
    strings_in_order

# The fixed part, which the properties page shows only in part: signature,
# structure version 1.0, file and product version 0.1.1.1, flags mask, flags,
# OS, type (application), subtype, date.
fixed_part() { od -A n -t x4 -j 40 -N 52 "$record" | xargs; }
expect_output "fixed part of the version record" \
    "feef04bd 00010000 00000001 00010001 00000001 00010001 00000000 00000000 00000000 00000001 00000000 00000000 00000000" \
    fixed_part

# The translation table that closes the record, which names the string block
# the properties page shows: VarFileInfo (68 bytes) holding one Translation
# entry, language 0x0409 with code page 1252 (0x04e4), and nothing after it.
translation_table() {
    tail -c 68 "$record" | od -A n -t x2 -v | xargs |
        sed 's/0056 0061 0072 0046 0069 006c 0065 0049 006e 0066 006f/VarFileInfo/;
             s/0054 0072 0061 006e 0073 006c 0061 0074 0069 006f 006e/Translation/'
}
expect_output "translation table: one entry, US English, code page 1252" \
    "0044 0000 0001 VarFileInfo 0000 0000 0024 0004 0000 Translation 0000 0000 0409 04e4" \
    translation_table

resources() { wrestool -l "$exe" | sed 's/ \[.*//'; }
expect_output "resources: one icon image, the icon group A, the version record; all US English" \
    "--type=3 --name=1 --language=1033
--type=14 --name='A' --language=1033
--type=16 --name=1 --language=1033" resources

icon_group() { wrestool -x --type=14 --name=A "$exe" | icotool -l - | sed 's/ *$//'; }
expect_output "icon group A holds one 32x32 image with 8 bits per pixel and 256 colours" \
    "--icon --index=1 --width=32 --height=32 --bit-depth=8 --palette-size=256" icon_group

finish_checks
