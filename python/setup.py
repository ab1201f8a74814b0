"""Builds the extension corvel._corvel with the project's own CMake build.

The version is the project's, read from project(VERSION) in the top CMakeLists.txt. CMake runs
in setuptools' build_temp, which a later install reuses. Extra CMake arguments may be given in
the environment variable CMAKE_ARGS (CI passes -DCORVEL_WERROR=ON).
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*corvel-core\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        sys.exit("setup.py: no project(corvel-core VERSION ...) in " + ROOT + "/CMakeLists.txt")
    return found.group(1)


class BuildWithCMake(build_ext):
    """Configures the project with the Python module on and builds only that target."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(
            ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
             "-DCORVEL_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable]
            + shlex.split(os.environ.get("CMAKE_ARGS", "")),
            check=True)
        jobs = ["--parallel", str(self.parallel)] if self.parallel else []
        subprocess.run(["cmake", "--build", build, "--target", "corvel_python"] + jobs, check=True)
        built = glob.glob(os.path.join(build, "python", "corvel", "_corvel*.so"))
        if len(built) != 1:
            sys.exit(f"setup.py: expected one built _corvel module, found {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    packages=["corvel"],
    package_data={"corvel": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("corvel._corvel", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
)
