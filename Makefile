# The front doors. CMake presets (CMakePresets.json) do the work, and
# dependencies.sh installs what each door needs and the machine lacks.
.PHONY: run test windows release install program

PREFIX ?= /usr/local

# Builds the Linux program when needed and starts it in this terminal.
run: program
	@./build/native/Untitled1

# Installs what is missing, builds every variant and runs every test.
test:
	./dependencies.sh test
	cmake --workflow --preset win32
	cmake --workflow --preset native
	cmake --workflow --preset debug
	cmake --workflow --preset sanitize

# The shipped program, build/win32/Untitled1.exe, and nothing else.
windows:
	@./dependencies.sh windows
	$(call build_quietly,win32)

# Download archives for Windows and Linux, with their checksums, in
# build/release.
release: windows program
	@./dependencies.sh release
	@packaging/release.sh build/win32/Untitled1.exe build/native/Untitled1 build/release

# The Linux program as $(PREFIX)/bin/rachmonik with its manual page, under
# $(DESTDIR) when given.
install: program
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix "$(PREFIX)"

# The Linux program alone, build/native/Untitled1. Its first configure leaves
# the tests out; `make test` turns them on in the same build tree.
program:
	@./dependencies.sh program
	$(call build_quietly,native,-DBUILD_TESTING=OFF --no-warn-unused-cli,--target Untitled1)

# $(call build_quietly,preset,configure options,build options)
# Configures the preset's tree when it is new and builds only what is stale,
# printing nothing when nothing is: the prompt is the first line `make run`
# shows once the program is up to date.
define build_quietly
	@test -f build/$(1)/build.ninja || { \
		echo "Configuring build/$(1)"; \
		cmake --preset $(1) $(2) >/dev/null; }
	@cmake --build --preset $(1) $(3) -- -n | grep -qx 'ninja: no work to do.' || \
		cmake --build --preset $(1) $(3)
endef
