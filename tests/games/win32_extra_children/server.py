"""The parent and its two children open their windows on an X server of this test's own, so they
never cover another game's window (tests that move the pointer over theirs)."""
from private_display import serve, start_display

xserver, display = start_display()
serve(xserver, display)
