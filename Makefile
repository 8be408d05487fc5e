# The two front doors. CMake presets (CMakePresets.json) do the work.
.PHONY: run test windows

# Builds the Linux program when needed and starts it in this terminal.
run:
	@test -f build/native/build.ninja || cmake --preset native >/dev/null
	@cmake --build --preset native --target Untitled1
	@./build/native/Untitled1

# Installs what is missing, builds every variant and runs every test.
test:
	tests/dependencies.sh
	cmake --workflow --preset win32
	cmake --workflow --preset win64
	cmake --workflow --preset native
	cmake --workflow --preset debug
	cmake --workflow --preset sanitize

# The shipped program: build/win32/Untitled1.exe
windows:
	cmake --workflow --preset win32
