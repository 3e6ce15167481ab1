"""What a Windows loader reads of a PE file's headers: the machine, the
subsystem, the DllCharacteristics flags, the data directories and the imported
libraries."""
import struct
from pathlib import Path

MACHINES = {0x14C: "x86", 0x8664: "x64"}
# Subsystems.
WINDOWS_GUI, WINDOWS_CONSOLE = 2, 3
# DllCharacteristics.
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100
# Data directories.
IMPORT_DIRECTORY, BASE_RELOCATION_DIRECTORY = 1, 5


class PeImage:
    def __init__(self, path):
        self.data = Path(path).read_bytes()
        pe = self.u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        machine, sections, optional_size = struct.unpack_from("<HH12xH", self.data, pe + 4)
        self.machine = MACHINES[machine]
        optional = pe + 24
        pe32_plus = self.u16(optional) == 0x20B
        self.subsystem = self.u16(optional + 68)
        self.dll_characteristics = self.u16(optional + 70)
        directories = optional + (112 if pe32_plus else 96)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        # (virtual size, virtual address, file offset) of each section.
        self.sections = [struct.unpack_from("<8xII4xI", self.data, table + 40 * i) for i in range(sections)]

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for size, address, raw in self.sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(f"address {rva:#x} is in no section")

    def directory_size(self, index):
        return self.directories[index][1] if index < len(self.directories) else 0

    def imported_libraries(self):
        rva, size = self.directories[IMPORT_DIRECTORY]
        names = []
        if not size:
            return names
        entry = self.offset(rva)
        # Import descriptors of 20 bytes, the name's address at 12; an empty one ends the table.
        while any(self.data[entry:entry + 20]):
            name = self.offset(self.u32(entry + 12))
            names.append(self.data[name:self.data.index(b"\0", name)].decode("ascii"))
            entry += 20
        return names
