"""The C heap in use (glibc's mallinfo2), for the memory tests and benches."""
import ctypes
import gc


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


_libc = ctypes.CDLL("libc.so.6")
_libc.mallinfo2.restype = MallInfo2


def heap_in_use():
    """The C heap in use, in bytes, after a collection."""
    gc.collect()
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd
