# The front doors. CMake presets (CMakePresets.json) do the work, and
# dependencies.sh installs what each door needs and the machine lacks.
.PHONY: run test windows release install uninstall program

# A door's steps run in order even under make -j (ninja builds in parallel
# within each): each installs before it builds, and apt serves one installer
# at a time.
.NOTPARALLEL:

PREFIX ?= /usr/local

# Builds the Linux program when needed and starts it in this terminal.
run: program
	@./build/native/Untitled1

# Installs what is missing, builds every variant and runs every test.
test:
	./dependencies.sh test
	cmake --workflow --preset win32 $(call fresh_if_stale,win32)
	cmake --workflow --preset native $(call fresh_if_stale,native)
	cmake --workflow --preset debug $(call fresh_if_stale,debug)
	cmake --workflow --preset sanitize $(call fresh_if_stale,sanitize)

# The shipped program, build/win32/Untitled1.exe, and nothing else.
windows:
	@./dependencies.sh windows
	$(call build_quietly,win32,,--target Untitled1)

# Download archives for Windows and Linux and a Debian package, with their
# checksums, in build/release, once both programs pass the release checks.
# Of the commit checked out; TRIAL=1 packs changed files too, so named.
release: windows program
	@./dependencies.sh release
	@packaging/release-gate.sh build/win32 build/native
	@TRIAL="$(TRIAL)" packaging/release.sh build/win32/Untitled1.exe build/native/Untitled1 build/release

# The Linux program as $(PREFIX)/bin/rachmonik with its manual pages, menu
# entry and icon, under $(DESTDIR) when given; uninstall takes the same files away. Run as root in
# someone's clone (sudo make install), only the copying is root's: the build
# stays theirs.
install uninstall:
	@DESTDIR="$(DESTDIR)" packaging/install.sh $@ "$(PREFIX)"

# The Linux program alone, build/native/Untitled1. Its first configure leaves
# the tests out; `make test` turns them on in the same build tree.
program:
	@./dependencies.sh program
	$(call build_quietly,native,-DBUILD_TESTING=OFF --no-warn-unused-cli,--target Untitled1)

# A tree configured before the presets or its toolchain file changed is
# configured afresh. $(call fresh_if_stale,preset) -> --fresh or nothing
fresh_if_stale = $(shell cmake/fresh-if-stale.sh $(1))

# $(call build_quietly,preset,configure options,build options)
# Configures the preset's tree when it is new or stale and builds only what
# is out of date, printing nothing when nothing is: the prompt is the first
# line `make run` shows once the program is up to date.
define build_quietly
	@fresh="$(call fresh_if_stale,$(1))"; \
	if [ -n "$$fresh" ] || [ ! -f build/$(1)/build.ninja ]; then \
		echo "Configuring build/$(1)"; \
		cmake --preset $(1) $$fresh $(2) >/dev/null; \
	fi
	@cmake --build --preset $(1) $(3) -- -n | grep -qx 'ninja: no work to do.' || \
		cmake --build --preset $(1) $(3)
endef
