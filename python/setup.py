"""Builds vorl's extension over the library's static archive.

The archive comes from the CMake build of the repository around this folder:
the one in $VORL_BUILD_DIR when that is set (the target vorl_static is brought
up to date there), else one made in build/libvorl here. Linked in, it lets
`import vorl` work from any directory without a shared library to find.
"""

import os
import re
import subprocess
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def library_version():
    header = (ROOT / "include" / "vorl.h").read_text()
    parts = [re.search(rf"#define VORL_VERSION_{p} (\d+)", header).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def build_archive():
    """Brings libvorl.a up to date and returns its path."""
    build = Path(os.environ.get("VORL_BUILD_DIR") or HERE / "build" / "libvorl").resolve()
    if not (build / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DVORL_TESTS=OFF", "-DVORL_BENCHMARKS=OFF"], check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 8))
    subprocess.run(["cmake", "--build", str(build), "--target", "vorl_static", "-j", jobs], check=True)
    return build / "libvorl.a"


class BuildWithArchive(build_ext):
    def build_extensions(self):
        archive = str(build_archive())
        for extension in self.extensions:
            extension.extra_objects.append(archive)
            extension.depends.append(archive)
        super().build_extensions()


# The extension's sources compile at once, on as many jobs as the library's.
ParallelCompile("CMAKE_BUILD_PARALLEL_LEVEL", default=min(os.cpu_count() or 1, 8)).install()

extension = Pybind11Extension(
    "vorl._vorl",
    sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.cpp")),
    include_dirs=[str(ROOT / "include")],
    libraries=["xxhash", "pthread"],
    cxx_std=17,
    extra_compile_args=["-Wall", "-Wextra"],
)

setup(version=library_version(), ext_modules=[extension], cmdclass={"build_ext": BuildWithArchive})
