#!/usr/bin/env python3
"""Writes note blobs as Python's own pickle (protocol 4) and lzma make them,
for the codec's compatibility tests. Run from anywhere; writes beside itself.

Fixtures:
  note_rich.xz      every kind of field, a 100 KiB resource body, a LazyMap,
                    tag names sharing one string object (a memo reference),
                    and an enumeration object; FRAME and MEMOIZE as Python
                    writes them.
  note_minimal.xz   only guid and title set.
  note_extra_key.xz a state map with a key the schema does not know and
                    without most fields.
  note_foreign_module.xz  a class reference to another module.
"""
import lzma
import os
import pickle
import random

import ttypes_standin

HERE = os.path.dirname(os.path.abspath(__file__))
T = ttypes_standin.install()


def body(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def rich_note():
    shared_tag = "caf\u00e9 \U0001F600"
    big = body(100 * 1024, 1)
    resource = T.Resource(
        guid="res-1", noteGuid="note-1",
        data=T.Data(bodyHash=bytes(range(16)), size=len(big), body=big),
        mime="application/octet-stream", width=640, height=-480, active=True,
        recognition=T.Data(body=b"<recoIndex/>", size=12),
        attributes=T.ResourceAttributes(
            fileName="photo.bin", timestamp=1700000000123, latitude=52.5, attachment=False,
            applicationData=T.LazyMap(keysOnly={"k1", "k2"}, fullMap={"a": "1", "b": "2"})),
        updateSequenceNum=77)
    return T.Note(
        guid="note-1", title="Title \u00fc", content="<en-note>hi</en-note>", contentHash=b"\x00\xff" * 8,
        contentLength=22, created=-1, updated=2 ** 40, deleted=None, active=True, updateSequenceNum=300,
        notebookGuid="nb-1", tagGuids=["t1", "t2"], resources=[resource],
        attributes=T.NoteAttributes(author="Ann", latitude=-0.5, reminderOrder=2 ** 62,
                                    classifications={"x": "y"}, sharedWithBusiness=False),
        tagNames=[shared_tag, shared_tag],
        sharedNotes=[T.SharedNote(sharerUserID=5, privilege=T.SharedNotePrivilegeLevel(2))])


def write(name, obj):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(lzma.compress(pickle.dumps(obj, protocol=4)))


def main():
    write("note_rich.xz", rich_note())
    write("note_minimal.xz", T.Note(guid="g-min", title="Minimal"))
    extra = T.Note(guid="g-extra", title="Extra")
    extra.__dict__ = {"guid": "g-extra", "title": "Extra", "somethingNew": [1, 2]}
    write("note_extra_key.xz", extra)

    class Note:  # same name, other module
        pass
    Note.__module__ = "builtins_fake"
    Note.__qualname__ = "Note"
    import sys
    import types
    sys.modules["builtins_fake"] = types.ModuleType("builtins_fake")
    sys.modules["builtins_fake"].Note = Note
    foreign = Note()
    foreign.guid = "g-foreign"
    write("note_foreign_module.xz", foreign)


if __name__ == "__main__":
    main()
