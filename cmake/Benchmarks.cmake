# Google Benchmark from Debian's libbenchmark-dev. Comparison libraries (Rubber Band,
# SoundTouch, FFTW) are optional: their benchmarks build only where they are installed,
# and the product never links them.
find_package (benchmark REQUIRED)
find_package (PkgConfig REQUIRED)
pkg_check_modules (RUBBERBAND IMPORTED_TARGET rubberband)
pkg_check_modules (SOUNDTOUCH IMPORTED_TARGET soundtouch)
pkg_check_modules (FFTW3F IMPORTED_TARGET fftw3f)
