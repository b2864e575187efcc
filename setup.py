"""Builds the Python module veltranix: the extension veltranix._veltranix
is the CMake target _veltranix of this tree (VELTRANIX_PYTHON=ON), built in
setuptools' temporary folder and put into the package. The metadata is in
pyproject.toml; the version comes from project() in CMakeLists.txt, the
project's one version source.

The module is built and supported on Linux x86-64 only."""

import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"^project\(veltranix VERSION ([0-9.]+)[ )]", text, re.MULTILINE)
    if not m:
        sys.exit("setup.py: no project(veltranix VERSION ...) line in CMakeLists.txt")
    return m.group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Configures and builds the CMake target of each extension, then copies
    the module it makes to where setuptools expects the extension."""

    def run(self):
        if sys.platform != "linux" or platform.machine() not in ("x86_64", "AMD64"):
            sys.exit(f"veltranix: the Python module is built for Linux x86-64 only, "
                     f"not {sys.platform} {platform.machine()}")
        for ext in self.extensions:
            self.build_cmake(ext)

    def build_cmake(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("veltranix: cmake (3.20 or newer) is needed to build the module")
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        config = [cmake, "-S", str(ROOT), "-B", str(build),
                  "-DCMAKE_BUILD_TYPE=Release", "-DVELTRANIX_TESTS=OFF",
                  "-DVELTRANIX_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        try:
            import pybind11
            config.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11's own files (Debian: /usr/lib/cmake/pybind11)
        subprocess.run(config, check=True)
        jobs = []
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            jobs = ["-j", str(min(os.cpu_count() or 1, 6))]
        subprocess.run([cmake, "--build", str(build), "--target", ext.target] + jobs, check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = build / "python" / "veltranix" / (ext.target + suffix)
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, dest)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("veltranix._veltranix", "_veltranix")],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of CMake's build/ folder of the same tree.
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
