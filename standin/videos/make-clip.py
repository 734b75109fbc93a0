#!/usr/bin/env python3
"""Makes the stand-in's sample clip (clip-5s.mp4: 5 s of a test pattern, 96 x 160, H.264, no sound) with the
libmpv the project already needs, through its encoder: python3 make-clip.py clip-5s.mp4 5"""
import ctypes
import locale
import sys

locale.setlocale(locale.LC_NUMERIC, "C")
mpv = ctypes.CDLL("libmpv.so.2")
mpv.mpv_create.restype = ctypes.c_void_p
mpv.mpv_set_option_string.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
mpv.mpv_initialize.argtypes = [ctypes.c_void_p]
mpv.mpv_command.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p)]
mpv.mpv_wait_event.argtypes = [ctypes.c_void_p, ctypes.c_double]
mpv.mpv_wait_event.restype = ctypes.POINTER(ctypes.c_int)
mpv.mpv_terminate_destroy.argtypes = [ctypes.c_void_p]

out, seconds = sys.argv[1], sys.argv[2]
handle = mpv.mpv_create()
for name, value in [("o", out), ("of", "mp4"), ("ovc", "libx264"),
                    ("ovcopts", "preset=veryslow,crf=40,profile=baseline"), ("config", "no"), ("length", seconds)]:
    if mpv.mpv_set_option_string(handle, name.encode(), value.encode()) < 0:
        sys.exit(f"option {name} refused")
mpv.mpv_initialize(handle)
mpv.mpv_command(handle, (ctypes.c_char_p * 3)(b"loadfile", b"av://lavfi:testsrc2=size=96x160:rate=12", None))
END_FILE, SHUTDOWN = 7, 1
while mpv.mpv_wait_event(handle, 10)[0] not in (END_FILE, SHUTDOWN):
    pass
mpv.mpv_terminate_destroy(handle)
