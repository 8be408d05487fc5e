# The two front doors. CMake presets (CMakePresets.json) do the work.
.PHONY: run test windows

# Builds the Linux program when needed and starts it in this terminal. It
# needs only a compiler, CMake and Ninja; the first configure leaves the
# tests out, and `make test` turns them on in the same build tree.
run:
	@tests/dependencies.sh program
	@test -f build/native/build.ninja || { \
		echo "Configuring build/native"; \
		cmake --preset native -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null; }
	@cmake --build --preset native --target Untitled1 -- -n | grep -qx 'ninja: no work to do.' || \
		cmake --build --preset native --target Untitled1
	@./build/native/Untitled1

# Installs what is missing, builds every variant and runs every test.
test:
	tests/dependencies.sh all
	cmake --workflow --preset win32
	cmake --workflow --preset native
	cmake --workflow --preset debug
	cmake --workflow --preset sanitize

# The shipped program: build/win32/Untitled1.exe
windows:
	cmake --workflow --preset win32
