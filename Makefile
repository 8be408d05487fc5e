# The commands users run. CMake presets (CMakePresets.json) do the work,
# and dependencies.sh installs what each needs and the machine lacks.
.PHONY: run test windows release verify install uninstall program

# A command's steps run in order even under make -j (ninja builds in parallel
# within each): each installs before it builds, and apt serves one installer
# at a time.
.NOTPARALLEL:

PREFIX ?= /usr/local
# What a user gives make reaches the scripts through the environment, as
# typed: make expands none of it, and no recipe holds it as text, which the
# shell would read as code.
override PREFIX := $(value PREFIX)
override DESTDIR := $(value DESTDIR)
override RELEASE := $(value RELEASE)
override SNAPSHOT := $(value SNAPSHOT)
override TRIAL := $(value TRIAL)
export PREFIX DESTDIR RELEASE SNAPSHOT TRIAL

# Builds the Linux program when needed and starts it in this terminal.
run: program
	@./build/native/Untitled1

# Installs what is missing, builds every variant and runs every test.
test:
	./dependencies.sh test
	tests/workflows.sh win32 native debug sanitize

# The shipped program, build/win32/Untitled1.exe, and nothing else.
windows:
	@./dependencies.sh windows
	@scripts/build.sh win32 -- Untitled1

# Download archives for Windows and Linux and a Debian package, built in a
# clean Debian root once both programs pass the release checks, with the
# build record and checksums, in build/release. Of the commit checked out;
# TRIAL=1 packs the work tree as it stands, so named.
release:
	@./dependencies.sh release
	@scripts/release.sh build/release

# Rebuilds the release downloaded into the folder RELEASE from the commit
# checked out, in a clean root of the versions its record names (from
# Debian's snapshot archive as it was at SNAPSHOT, where given), and
# compares every file, byte for byte.
verify:
	@./dependencies.sh verify
	@scripts/verify.sh "$$RELEASE" "$$SNAPSHOT"

# The Linux program as $(PREFIX)/bin/rachmonik with its manual pages, menu
# entry and icon, under $(DESTDIR) when given; uninstall takes the same files away. Run as root in
# someone's clone (sudo make install), only the copying is root's: the build
# stays theirs.
install uninstall:
	@scripts/install.sh $@ "$$PREFIX"

# The Linux program alone, build/native/Untitled1. Its first configure leaves
# the tests out; `make test` turns them on in the same build tree.
program:
	@./dependencies.sh program
	@scripts/build.sh native -DBUILD_TESTING=OFF --no-warn-unused-cli -- Untitled1
