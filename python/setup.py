"""Builds the talwick package with the project's CMake: the module _core
(pybind11 over the library) beside the package's Python files.

    pip install --no-build-isolation .      (in this folder)

needs CMake, a C++20 compiler, pybind11 and the library's build dependencies
(scripts/install-deps.sh --example installs them on Debian) and nothing from
the network.
"""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Talwick VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures the project once in the build folder and builds only the
    module, for the Python that runs pip."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        launcher = []
        if subprocess.run(["sh", "-c", "command -v ccache"], capture_output=True).returncode == 0:
            launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DTALWICK_TESTS=OFF", "-DTALWICK_REPORT_VIEWER=OFF",
                        "-DTALWICK_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}",
                        *launcher], check=True)
        jobs = os.environ.get("JOBS", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "talwick_python",
                        f"-j{jobs}"], check=True)
        built = next((build / "python" / "talwick").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    name="talwick",
    version=project_version(),
    description="Talwick's rates of amino-acid substitution on a tree, from Python",
    packages=["talwick"],
    package_data={"talwick": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("talwick._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["pandas"],
    zip_safe=False,
)
