"""Stand-ins for the EDAM classes of the module evernote.edam.type.ttypes, so
that pickle streams can be written and read with the standard library alone.
Each class sets its fields in declaration order, unset ones as None."""
import sys
import types

FIELDS = {
    "Data": ["bodyHash", "size", "body"],
    "LazyMap": ["keysOnly", "fullMap"],
    "ResourceAttributes": ["sourceURL", "timestamp", "latitude", "longitude", "altitude", "cameraMake",
                           "cameraModel", "clientWillIndex", "recoType", "fileName", "attachment",
                           "applicationData"],
    "Resource": ["guid", "noteGuid", "data", "mime", "width", "height", "duration", "active", "recognition",
                 "attributes", "updateSequenceNum", "alternateData"],
    "NoteAttributes": ["subjectDate", "latitude", "longitude", "altitude", "author", "source", "sourceURL",
                       "sourceApplication", "shareDate", "reminderOrder", "reminderDoneTime", "reminderTime",
                       "placeName", "contentClass", "applicationData", "lastEditedBy", "classifications",
                       "creatorId", "lastEditorId", "sharedWithBusiness", "conflictSourceNoteGuid",
                       "noteTitleQuality"],
    "SharedNote": ["sharerUserID", "recipientIdentity", "privilege", "serviceCreated", "serviceUpdated",
                   "serviceAssigned"],
    "Note": ["guid", "title", "content", "contentHash", "contentLength", "created", "updated", "deleted",
             "active", "updateSequenceNum", "notebookGuid", "tagGuids", "resources", "attributes", "tagNames",
             "sharedNotes", "restrictions", "limits"],
}

MODULE_NAME = "evernote.edam.type.ttypes"


def _make_struct(name, fields):
    def __init__(self, **values):
        for field in fields:
            setattr(self, field, values.pop(field, None))
        if values:
            raise TypeError("unknown fields %r" % sorted(values))

    return type(name, (), {"__init__": __init__, "__module__": MODULE_NAME, "FIELDS": fields})


class SharedNotePrivilegeLevel(int):
    """An enumeration value pickled as SharedNotePrivilegeLevel(number)."""

    def __reduce__(self):
        return (SharedNotePrivilegeLevel, (int(self),))


SharedNotePrivilegeLevel.__module__ = MODULE_NAME


def install():
    module = types.ModuleType(MODULE_NAME)
    for name, fields in FIELDS.items():
        setattr(module, name, _make_struct(name, fields))
    module.SharedNotePrivilegeLevel = SharedNotePrivilegeLevel
    for parent in ("evernote", "evernote.edam", "evernote.edam.type"):
        sys.modules.setdefault(parent, types.ModuleType(parent))
    sys.modules[MODULE_NAME] = module
    return module


def canonical(value):
    """A JSON-ready description of a decoded object tree."""
    if isinstance(value, (bytes, bytearray)):
        import hashlib
        return {"bytes": len(value), "sha256": hashlib.sha256(value).hexdigest()}
    if isinstance(value, (set, frozenset)):
        return {"set": sorted(canonical(v) for v in value)}
    if isinstance(value, dict):
        return {"dict": {k: canonical(v) for k, v in sorted(value.items())}}
    if isinstance(value, list):
        return [canonical(v) for v in value]
    if isinstance(value, bool) or value is None or isinstance(value, (int, float, str)):
        return value
    return {"class": type(value).__name__, "state": {k: canonical(v) for k, v in vars(value).items()}}
