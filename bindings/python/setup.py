"""The wheel carries native libraries: it is tagged for their platform
(PCBTRANS_WHEEL_PLATFORM, as win_amd64 for the Windows builds), for any
Python 3, with no Python ABI of its own (the module loads them with ctypes)."""

import os

from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    """Native libraries inside: installed as platform files, at the wheel's root."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        self.plat_name = os.environ.get("PCBTRANS_WHEEL_PLATFORM") or self.plat_name
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return "py3", "none", super().get_tag()[2]


setup(distclass=BinaryDistribution, cmdclass={"bdist_wheel": PlatformWheel})
