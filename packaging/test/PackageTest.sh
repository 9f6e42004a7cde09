#!/usr/bin/env bash
# Builds the Debian package with the "package" preset and checks it as an administrator would:
# the files it holds, a DESTDIR install of the same build, its control fields, the unpacked
# commands at work, its maintainer scripts on a scratch root, and lintian's verdict.
# Usage: PackageTest.sh STEP SOURCE_DIR VERSION
#   STEP: build (the fixture of the others), contents, install, control, maintainer, run or lintian
set -euo pipefail
source "$(dirname "$0")/help-words.sh"
step=$1
source_dir=$2
version=$3
build_dir=$source_dir/build/package # the package preset's build directory

for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian package dpkg-dev)"
done
deb=$build_dir/quorvel_${version}_$(dpkg --print-architecture).deb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Usage: expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    [[ $3 == "$2" ]] || fail "$1:"$'\n'"expected:"$'\n'"$2"$'\n'"actual:"$'\n'"$3"
}

# Every file the package installs, with its mode; nothing else may be there.
expected_files="-rwxr-xr-x usr/bin/freg
-rwxr-xr-x usr/bin/oconf
-rwxr-xr-x usr/bin/quorvel
-rw-r--r-- usr/share/bash-completion/completions/freg
-rw-r--r-- usr/share/bash-completion/completions/oconf
-rw-r--r-- usr/share/bash-completion/completions/quorvel
-rw-r--r-- usr/share/doc/quorvel/changelog.gz
-rw-r--r-- usr/share/doc/quorvel/copyright
-rw-r--r-- usr/share/man/man1/freg.1.gz
-rw-r--r-- usr/share/man/man1/oconf.1.gz
-rw-r--r-- usr/share/man/man1/quorvel.1.gz"

# The report of the example installation's scheduler directory.
expected_report="For use in Brantide handle configuration, copy the handle part and paste as
value for \"centralized-license\" element under the \"licenses\" section

Product
    Handle
------------------------------------------------------------
Brantide
    CL-7F3A-BRANTIDE-01
Ferrolux
    CL-22C9-FERROLUX-01
Kestrel
    CL-90B1-KESTREL-02
Quillon
    CL-7F3A-BRANTIDE-01
    WARNING: Duplicate handle. Consider modifying configuration!
Tessaly
    CL-5D0E-TESSALY-01
------------------------------------------------------------"

step_build() {
    rm -f "$deb"
    cd "$source_dir"
    if ! { cmake --preset package && cmake --build --preset package -j 2; } >"$work/log" 2>&1; then
        cat "$work/log"
        fail "the package build failed"
    fi
    [[ -f $deb ]] || fail "no $deb after the build"
}

step_contents() {
    # dpkg-deb -c lists "mode owner size date time ./path" for every entry.
    local listing
    listing=$(dpkg-deb -c "$deb")
    expect_equal "files of the package" "$expected_files" \
        "$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' <<<"$listing" | sort -k2)"
    expect_equal "entries not owned by root" "" "$(awk '$2 != "root/root"' <<<"$listing")"
    expect_equal "directories not of mode 755" "" "$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing")"
}

step_install() {
    DESTDIR=$work/root cmake --install "$build_dir" --prefix /usr >/dev/null
    expect_equal "files of cmake --install" "$expected_files" \
        "$(cd "$work/root" && find . ! -type d -printf '%M %P\n' | sort -k2)"
}

step_control() {
    expect_equal Package quorvel "$(dpkg-deb -f "$deb" Package)"
    expect_equal Version "$version" "$(dpkg-deb -f "$deb" Version)"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 zlib1g libmimalloc2.0; do
        grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends ($depends) does not name $library"
    done
    for field in Maintainer Description Section Priority; do
        [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "no $field field"
    done
    dpkg-deb -x "$deb" "$work/root"
    expect_equal "latest changelog entry" "quorvel ($version) unstable; urgency=medium" \
        "$(gzip -dc "$work/root/usr/share/doc/quorvel/changelog.gz" | head -n 1)"
}

# The first example of a manual page, as plain text: its command lines ("$ ...") and their output.
first_example() {
    gzip -dc "$1" | groff -man -Tascii -P-cbou -rLL=1000n 2>/dev/null |
        awk '/^EXAMPLES$/ { inside = 1; next } inside && /^$/ { if (block) exit; block = 1; next } block' |
        sed 's/^ *//'
}

# postinst and postrm run on a scratch root through DPKG_ROOT, as dpkg runs them on another root.
step_maintainer() {
    ((EUID == 0)) || skip "the maintainer scripts make root-owned directories, which needs root"
    command -v groff >/dev/null || skip "groff is not installed (Debian package groff-base)"
    dpkg-deb -e "$deb" "$work/control"
    dpkg-deb -x "$deb" "$work/package"
    local root=$work/root
    local registry=$root/var/opt/ardeno/etc/freg
    mkdir -p "$root/var/opt"
    DPKG_ROOT=$root sh "$work/control/postinst" configure || fail "postinst configure ended with $?"
    local dir
    for dir in "$root/var/opt/ardeno" "$root/var/opt/ardeno/etc" "$registry"; do
        expect_equal "owner and mode of ${dir#"$root"}" "drwxr-xr-x root root" "$(stat -c '%A %U %G' "$dir")"
    done

    # The manual's first example, on the registry of a fresh installation.
    local example transcript='' line output
    example=$(first_example "$work/package/usr/share/man/man1/freg.1.gz")
    while IFS= read -r line; do
        [[ $line == '$ '* ]] || continue
        transcript+=$line$'\n'
        output=$(ARDENO_FREG_DIR=$registry PATH=$work/package/usr/bin:$PATH bash -c "${line#'$ '}" 2>&1) ||
            fail "\"$line\" of freg's first example ended with $?"
        [[ -z $output ]] || transcript+=$output$'\n'
    done <<<"$example"
    expect_equal "freg's first example on a fresh installation" "$example" "${transcript%$'\n'}"

    # An upgrade keeps what the administrator made of the directory; neither a removal nor the
    # purge of a registry that holds keys takes it away; the purge of an empty one does.
    chmod 0750 "$registry"
    DPKG_ROOT=$root sh "$work/control/postinst" configure || fail "postinst configure ended with $?"
    expect_equal "mode after a second configure" "drwxr-x---" "$(stat -c '%A' "$registry")"
    DPKG_ROOT=$root sh "$work/control/postrm" remove || fail "postrm remove ended with $?"
    [[ -d $registry/Resources ]] || fail "postrm remove took the registry away"
    DPKG_ROOT=$root sh "$work/control/postrm" purge || fail "postrm purge ended with $?"
    [[ -d $registry/Resources ]] || fail "postrm purge took a registry with keys away"
    rm -r "$registry/Resources"
    DPKG_ROOT=$root sh "$work/control/postrm" purge || fail "postrm purge ended with $?"
    [[ ! -e $root/var/opt/ardeno ]] || fail "postrm purge left $(cd "$root" && find var/opt/ardeno)"
    [[ -d $root/var/opt ]] || fail "postrm purge removed /var/opt"
}

step_run() {
    dpkg-deb -x "$deb" "$work/root"
    local bin=$work/root/usr/bin command report
    for command in quorvel oconf freg; do
        expect_equal "$command --version" "Version=$version" "$("$bin/$command" --version)"
        # mimalloc's operator new aborts when memory runs out; the commands keep the C++ runtime's.
        if readelf --dyn-syms -W "$bin/$command" | grep -qE ' UND _Znwm$'; then
            fail "$command takes operator new from a shared library"
        fi
    done
    report=$("$bin/quorvel" -c "$source_dir/examples/installation/etc/scheduler") ||
        fail "quorvel -c ended with $?"
    expect_equal "quorvel -c on the example scheduler directory" "$expected_report" "$report"
}

step_lintian() {
    command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
    # Errors and warnings fail the test; informational tags are shown for the log.
    lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"
}

case $step in
build | contents | install | control | maintainer | run | lintian) "step_$step" ;;
*)
    echo "unknown step $step"
    exit 2
    ;;
esac
((failures == 0))
