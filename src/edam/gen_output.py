"""Shared by the code generators of this folder."""
import os


def write_if_changed(out_dir, name, text):
    """Writes the file only when its text changes, so the build does not
    recompile what depends on it for nothing."""
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, name)
    old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
