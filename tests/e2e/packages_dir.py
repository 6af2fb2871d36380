"""Packages a test writes for itself: application.json and the files it names."""
import json
import os
import tempfile


def write_package(descriptor, files, prefix="pelmo-pkg-"):
    """A new folder with `descriptor` as application.json and `files` ({relative path: text, or None for a
    folder}); the caller removes it."""
    root = tempfile.mkdtemp(prefix=prefix)
    with open(os.path.join(root, "application.json"), "w") as f:
        json.dump(descriptor, f)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        if text is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return root
