# Builds the small structure fixtures of tests/data/structure/: ideal
# alpha-helical backbones for a sequence, and a stretch cut from a real file.
import math, sys
THREE = {'A':'ALA','R':'ARG','N':'ASN','D':'ASP','C':'CYS','Q':'GLN','E':'GLU','G':'GLY',
         'H':'HIS','I':'ILE','L':'LEU','K':'LYS','M':'MET','F':'PHE','P':'PRO','S':'SER',
         'T':'THR','W':'TRP','Y':'TYR','V':'VAL'}
def helix(seq, chain, first, title):
    out = ["HEADER    %-62s" % title]
    serial = 1
    # Backbone atoms on helices of their own radii, 100 degrees and 1.5 A a residue.
    atoms = (("N", 1.55, -28.0, -0.85), ("CA", 2.3, 0.0, 0.0), ("C", 1.65, 28.0, 0.75), ("O", 1.9, 45.0, 1.95))
    for i, c in enumerate(seq):
        for name, r, dphi, dz in atoms:
            phi = math.radians(100.0 * i + dphi)
            x, y, z = r * math.cos(phi), r * math.sin(phi), 1.5 * i + dz
            out.append("ATOM  %5d  %-3s %3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00           %s"
                       % (serial, name, THREE[c], chain, first + i, x, y, z, name[0]))
            serial += 1
    out.append("TER")
    out.append("END")
    return "\n".join(out) + "\n"
def cut(path, chain, lo, hi, title):
    out = ["HEADER    %-62s" % title]
    for line in open(path):
        if line.startswith("ATOM  ") and line[21] == chain and lo <= int(line[22:26]) <= hi:
            out.append(line.rstrip("\n"))
    out.append("TER")
    out.append("END")
    return "\n".join(out) + "\n"

if __name__ == "__main__":
    # Run in tests/data/structure: the chance structures of the residue-map tests.
    open("peptide10.pdb", "w").write(helix("VHRDLKPENL", 'A', 1, "PEPTIDE OF 10 RESIDUES, IDEAL HELIX"))
    open("helix13.pdb", "w").write(helix("AEAAAKEAAAKEA", 'A', 1, "DESIGNED HELIX OF 13 RESIDUES, IDEAL"))
    open("1hpv_a1-43.pdb", "w").write(cut("1hpv.pdb", 'A', 1, 43, "RESIDUES 1-43 OF CHAIN A OF 1HPV"))
