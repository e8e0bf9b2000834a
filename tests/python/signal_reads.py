"""A signal made pending at a known point inside a call, for the tests of the library's own looks
for signals: no timer, so the signal comes at the same point of the call on any machine."""
import ctypes
import functools
import os
import signal

_kill = ctypes.CDLL(None, use_errno=True).kill
_kill.argtypes = (ctypes.c_int, ctypes.c_int)


def signal_once_read(signum=signal.SIGALRM):
    """A set that sends this process `signum` when the library reads it (iterates it; it reads as
    {0}). Sent by libc's kill from inside that read, no host code runs after it before the library
    goes on (os.kill would run the handler at once, inside the host's own code): the signal stays
    pending until the library looks for signals itself. Put it last in what the call reads."""
    kinds = {"__iter__": functools.partial(map, _kill, [os.getpid()], [signum])}
    return type("SignalOnceRead", (set,), kinds)()


def run_by_the_library(exc):
    """Whether the library ran the handler that raised exc (it marks what a handler it ran
    raised); one the interpreter ran after the call returned is not marked."""
    return getattr(exc, "__orvane_interrupt__", False) is True
