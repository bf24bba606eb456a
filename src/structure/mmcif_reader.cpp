/*
 * Recognises mmCIF files from their opening bytes and, in builds with gemmi, converts them into
 * Chain_ records. ReadMmcifChains guards against exhausted storage around ReadMmcifRecords, which
 * parses the file, walks the first model and collects the accepted atoms of each chain in a Piece.
 * Store turns a filled Piece into a chain through FillChain. Elements then gathers the helices and
 * strands of all chains, which are hung on the first stored chain. Without gemmi only the
 * recognition works, and reading ends in a fatal message.
 */
#include "structure/mmcif_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#if defined(TALWICK_HAVE_GEMMI)
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#endif

#include "base/fatal.h"
#include "base/files.h"
#include "structure/structure_messages.h"

namespace talwick {

// A file that cannot be opened counts as not mmCIF. Only the first 4096 bytes are looked at, so
// the "data_" mark must lie within them.
bool IsMmcifFile(const char* path) {
  FILE* file = open_input_or_null(path);
  if (file == nullptr) return false;
  char block[4096];
  const size_t got = fread(block, 1, sizeof block, file);
  fclose(file);
  return BeginsWithDataBlock(block, got);
}

bool BeginsWithDataBlock(const char* block, size_t got) {
  size_t at = 0;
  for (;;) {
    while (at < got && (block[at] == ' ' || block[at] == '\t' || block[at] == '\r' ||
                        block[at] == '\n')) {
      at++;
    }
    // A comment is skipped up to its line end, which the blank loop takes on the next round.
    // Anything else ends the search.
    if (at >= got || block[at] != '#') break;
    while (at < got && block[at] != '\n') at++;
  }
  // The position never passes got, so the unsigned difference cannot wrap, and the length test
  // keeps memcmp inside the block.
  return got - at >= 5 && memcmp(block + at, "data_", 5) == 0;
}

#if defined(TALWICK_HAVE_GEMMI)

bool MmcifReadable() {
  return true;
}

namespace {

// The one-letter code of a residue name as ReadChains gives it.
char CodeOf(const std::string& name, bool hetero) {
  // A HETATM residue has a code only if it is in the table of modified residues, and gets 0
  // otherwise. An ATOM residue goes through aa_code31, which answers 'X' for a name it does not
  // know.
  if (hetero) return ModifiedResidueCode(name.c_str());
  char text[4] = "";
  snprintf(text, sizeof text, "%s", name.c_str());
  return aa_code31(text);
}

// The limits are where rounding would need one character too many: 9999.9995 in "%8.3f" becomes
// 10000.000, nine characters wide, and 999.995 in "%6.2f" becomes 1000.00, seven wide. The limits
// themselves are therefore excluded.
void CheckFits(const Atom_& atom, const char* path, const std::string& where) {
  const struct {
    float value;
    const char* field;
    double low;
    double high;
  } fields[] = {{atom.x, "x coordinate", -999.9995, 9999.9995},
                {atom.y, "y coordinate", -999.9995, 9999.9995},
                {atom.z, "z coordinate", -999.9995, 9999.9995},
                {atom.occ, "occupancy", -99.995, 999.995},
                {atom.bfactor, "temperature factor", -99.995, 999.995}};
  for (const auto& f : fields) {
    if (std::isfinite(f.value) && f.value > f.low && f.value < f.high) continue;
    StructureFatal("'%s', atom %s: the %s is %g, which does not fit the PDB columns the "
                   "structure is written in\n",
                   path, where.c_str(), f.field, static_cast<double>(f.value));
  }
}

// One chain piece being filled.
struct Piece {
  std::vector<Atom_> atoms;
  char chain_id = ' ';
  int nres = 0;
  // FillChain marks a chain 'X' if this is still false; otherwise allCalpha decides between 'A'
  // and 'P'.
  bool knownSeen = false;
  bool allCalpha = true;
};

// FillChain copies the atoms into storage of the chain's own, so the piece can be reset at once. A
// piece without atoms adds no chain, and the result is the number of chains stored so far.
int Store(Piece* piece, std::vector<Chain_>* chains) {
  if (!piece->atoms.empty()) {
    chains->emplace_back();
    FillChain(&chains->back(), piece->atoms, piece->nres, piece->chain_id, piece->knownSeen,
              piece->allCalpha);
  }
  *piece = Piece{};
  return static_cast<int>(chains->size());
}

// The target needs room for four characters. Longer names are cut to three, as "%3s" cuts them in
// the PDB reader, so "HG11" becomes "HG1".
void CopyName(const std::string& from, char* to) {
  snprintf(to, 4, "%s", from.c_str());
}

char Icode(char icode) {
  return icode == '\0' ? ' ' : icode;
}

// The helices and strands of the file, as ReadChains stores them.
std::vector<SecStruct_> Elements(const gemmi::Structure& st, const std::vector<std::string>& ids) {
  std::vector<SecStruct_> secs;
  int serial = 0;
  for (const gemmi::Helix& h : st.helices) {
    // Helices that are left out below are numbered too, because serial - 1 is also the index into
    // ids. If the second of three is skipped, the others keep 1 and 3.
    ++serial;
    if (h.start.chain_name.size() != 1) continue;
    SecStruct_ e;
    e.is_helix = 1;
    e.serial = serial;
    // The helix identifier of the PDB record, where the file keeps it.
    if (ids.size() == st.helices.size() && !ids[static_cast<size_t>(serial - 1)].empty()) {
      CopyName(ids[static_cast<size_t>(serial - 1)], e.id);
    } else {
      // The remainder keeps the number within three digits: helix 1234 gets "234".
      snprintf(e.id, sizeof e.id, "%d", e.serial % 1000);
    }
    e.chain_id = h.start.chain_name[0];
    e.start_res = CodeOf(h.start.res_id.name, false);
    e.end_res = CodeOf(h.end.res_id.name, false);
    e.start_num = h.start.res_id.seqid.num.value;
    e.end_num = h.end.res_id.seqid.num.value;
    e.start_icode = Icode(h.start.res_id.seqid.icode);
    e.end_icode = Icode(h.end.res_id.seqid.icode);
    e.sense = static_cast<int>(h.pdb_helix_class);
    secs.push_back(e);
  }
  for (const gemmi::Sheet& sheet : st.sheets) {
    int strand = 0;
    for (const gemmi::Sheet::Strand& s : sheet.strands) {
      if (s.start.chain_name.size() != 1) continue;
      SecStruct_ e;
      e.is_helix = 0;
      // Strand numbers start again at 1 in each sheet and pass over strands left out above,
      // whereas nstrands counts all strands of the sheet.
      e.serial = ++strand;
      CopyName(sheet.name, e.id);
      e.nstrands = static_cast<int>(sheet.strands.size());
      e.chain_id = s.start.chain_name[0];
      e.start_res = CodeOf(s.start.res_id.name, false);
      e.end_res = CodeOf(s.end.res_id.name, false);
      e.start_num = s.start.res_id.seqid.num.value;
      e.end_num = s.end.res_id.seqid.num.value;
      e.start_icode = Icode(s.start.res_id.seqid.icode);
      e.end_icode = Icode(s.end.res_id.seqid.icode);
      // The registration is kept only where the file gives it whole.
      e.sense = s.hbond_atom2.chain_name.size() == 1 && s.hbond_atom1.chain_name.size() == 1
                    ? s.sense
                    : 0;
      // hbond_atom2 supplies the atom on this strand and hbond_atom1 the one on the previous
      // strand. With sense 0 these fields keep their defaults.
      if (e.sense != 0) {
        CopyName(s.hbond_atom2.atom_name, e.cur_atom);
        e.cur_res = CodeOf(s.hbond_atom2.res_id.name, false);
        e.cur_num = s.hbond_atom2.res_id.seqid.num.value;
        e.cur_icode = Icode(s.hbond_atom2.res_id.seqid.icode);
        CopyName(s.hbond_atom1.atom_name, e.prev_atom);
        e.prev_res = CodeOf(s.hbond_atom1.res_id.name, false);
        e.prev_chain = s.hbond_atom1.chain_name[0];
        e.prev_num = s.hbond_atom1.res_id.seqid.num.value;
        e.prev_icode = Icode(s.hbond_atom1.res_id.seqid.icode);
      }
      secs.push_back(e);
    }
  }
  // In the order ReadChains leaves them: by chain, then by first residue.
  std::stable_sort(secs.begin(), secs.end(), [](const SecStruct_& a, const SecStruct_& b) {
    // Strands were appended after the helices, and the stable sort keeps that order where chain
    // and first residue number are equal.
    return a.chain_id != b.chain_id ? a.chain_id < b.chain_id : a.start_num < b.start_num;
  });
  return secs;
}

}  // namespace

namespace {

int ReadMmcifRecords(const char* path, std::vector<Chain_>* chains) {
  // The old chains go first, so a file without models leaves the vector empty.
  RemoveChains(chains);
  gemmi::Structure st;
  std::vector<std::string> helixIds;
  try {
    // The bytes the run read, whatever happens to the file meanwhile.
    gemmi::cif::Document doc = gemmi::cif::read_file(InputPath(path));
    st = gemmi::make_structure(doc);
    if (!doc.blocks.empty()) {
      for (const auto row :
           doc.blocks[0].find("_struct_conf.", {"conf_type_id", "?pdbx_PDB_helix_id"})) {
        const std::string type = row.str(0);
        // Only helix rows may be kept, since Elements pairs this list with gemmi's helices one to
        // one. A row without an identifier still adds an empty string to hold its place.
        if (type.empty() || (type[0] != 'H' && type[0] != 'h')) continue;
        helixIds.push_back(row.has(1) ? row.str(1) : std::string());
      }
    }
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so without this earlier handler a lack of storage
    // would be reported as an unreadable file.
    throw;
  } catch (const std::exception& e) {
    StructureFatal("'%s' cannot be read as mmCIF: %s\n", path, e.what());
  }
  if (st.models.empty()) return 0;
  int nchains = 0;
  for (const gemmi::Chain& gc : st.models[0].chains) {
    if (gc.name.size() != 1) {
      StructureWarning("chain '%s' of '%s' is left out: a chain name of more than one character "
                       "does not fit the PDB column the chain is written in\n",
                       gc.name.c_str(), path);
      continue;
    }
    Piece piece;
    piece.chain_id = gc.name[0];
    for (const gemmi::Residue& res : gc.residues) {
      // Waters and ligands are no residues of the chain; where the file
      // names no entities, HETATM records count only as modified residues.
      if (res.entity_type == gemmi::EntityType::Water ||
          res.entity_type == gemmi::EntityType::NonPolymer ||
          res.entity_type == gemmi::EntityType::Branched) {
        continue;
      }
      char code = CodeOf(res.name, res.het_flag == 'H');
      // A modified residue may stand in ATOM records as well: TPO comes back from aa_code31 as 'X'
      // and gets 'T' here. Names that neither table knows, such as the nucleotide DA, end up as 0
      // and are dropped.
      if (code == 'X') code = ModifiedResidueCode(res.name.c_str());
      if (code == 0 || code == 'X') continue;
      bool counted = false;
      for (const gemmi::Atom& ga : res.atoms) {
        // Atoms without an alternate location are kept along with those of location A.
        if (ga.altloc != '\0' && ga.altloc != 'A') continue;
        Atom_ atom;
        atom.serial = ga.serial;
        CopyName(ga.name, atom.name);
        atom.res = code;
        atom.resnum = res.seqid.num.value;
        atom.icode = Icode(res.seqid.icode);
        atom.x = static_cast<float>(ga.pos.x);
        atom.y = static_cast<float>(ga.pos.y);
        atom.z = static_cast<float>(ga.pos.z);
        atom.occ = ga.occ;
        atom.bfactor = ga.b_iso;
        CheckFits(atom, path, std::to_string(ga.serial));
        // The residue is counted at its first kept atom, so one whose atoms all belong to other
        // locations does not raise nres.
        if (!counted) {
          piece.nres++;
          counted = true;
        }
        piece.knownSeen = true;
        if (strcmp(atom.name, "CA") != 0) piece.allCalpha = false;
        piece.atoms.push_back(atom);
      }
    }
    nchains = Store(&piece, chains);
  }
  if (nchains > 0) {
    const std::vector<SecStruct_> secs = Elements(st, helixIds);
    if (!secs.empty()) {
      Chain_& first = (*chains)[0];
      // remove_chain releases this array with free, so it has to come from malloc. It holds the
      // elements of every chain, not just the first.
      first.secs = static_cast<SecStruct_*>(std::malloc(secs.size() * sizeof(SecStruct_)));
      if (first.secs == nullptr) OutOfMemory("the helices and strands");
      std::copy(secs.begin(), secs.end(), first.secs);
      first.nsecs = static_cast<int>(secs.size());
    }
  }
  return nchains;
}

}  // namespace

int ReadMmcifChains(const char* path, std::vector<Chain_>* chains) {
  const ReadingScope_ scope("the structure", path);
  try {
    return ReadMmcifRecords(path, chains);
  } catch (const std::bad_alloc&) {
    // Nothing is returned after this call, so it must not come back.
    ReadingScope_::OutOfMemoryWhileReading();
  }
}

#else

bool MmcifReadable() {
  return false;
}

// There is no return statement here either, so StructureFatal must not come back.
int ReadMmcifChains(const char* path, std::vector<Chain_>*) {
  StructureFatal("'%s' is an mmCIF (PDBx) file, and mmCIF is not read: convert it to PDB "
                 "format first, for example with 'gemmi convert %s out.pdb'\n",
                 path, path);
}

#endif

}  // namespace talwick
