/*
 * Tests the registry calls through their public functions alone, comparing return codes, sizes and
 * raw bytes. Each test makes a `temp_machine` first and builds the keys it needs below
 * HKEY_LOCAL_MACHINE. Small helpers do the repeated work: `create` and the setters write, `read`
 * fetches a whole value, and `subkeys` and `value_names` list a key until the calls report no more
 * items. The last two tests run `write_many` in several processes or threads and then check the
 * outcome with `expect_all_written`.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/machine.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

using bytes = std::vector<BYTE>;

constexpr LONG OK = 0;
// The error constants are unsigned while the calls return a signed LONG; the cast lets the two be
// compared without mixing signs.
constexpr LONG code(DWORD error) { return static_cast<LONG>(error); }

// Creates (or opens) a key below HKEY_LOCAL_MACHINE; fails the test if it
// cannot.
reg_key create(const char* path, DWORD access = KEY_ALL_ACCESS) {
  // Stays 0 when the call fails, so later calls with the returned handle fail as well instead of
  // reaching some other key.
  reg_key key = 0;
  EXPECT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, path, access, &key, nullptr), OK) << path;
  return key;
}

// Stores the terminating zero as part of the value, so "ab" takes 3 bytes. `text_bytes` builds the
// same bytes for comparing.
LONG set_text(reg_key key, const char* name, const std::string& text) {
  return reg_set_value(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

// Stores the bytes as they are. For an empty vector the pointer may be null, and the size is then
// 0.
LONG set_bytes(reg_key key, const char* name, DWORD type, const bytes& data) {
  return reg_set_value(key, name, type, data.data(), static_cast<DWORD>(data.size()));
}

// Starts with a return code and a type that the tests do not expect, so a field the call left
// alone shows up in a comparison.
struct read_result {
  LONG rc = -1;
  DWORD type = 0xdead;
  bytes data;
};

// Reads a whole value: asks for its size first, then for the bytes.
read_result read(reg_key key, const char* name) {
  read_result out;
  DWORD size = 0;
  out.rc = reg_query_value(key, name, &out.type, nullptr, &size);
  // A missing value or a bad handle ends here, with the code of the first call and no data.
  if (out.rc != OK) return out;
  out.data.resize(size + 1);  // room so that a zero size still has a buffer
  // `size` still holds what the first call reported, without the spare byte, so the value has to
  // fit exactly.
  out.rc = reg_query_value(key, name, &out.type, out.data.data(), &size);
  // Drops the spare byte again and keeps what the second call says it wrote.
  out.data.resize(size);
  return out;
}

// The range runs one past the text and so takes in the zero that `c_str` guarantees.
bytes text_bytes(const std::string& text) { return bytes(text.c_str(), text.c_str() + text.size() + 1); }

// Lists the subkeys in the order in which the registry counts them.
std::vector<std::string> subkeys(reg_key key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    const LONG rc = reg_enum_key(key, index, name, &size);
    // The normal end of the list. Any other failure is recorded and ends the loop as well, as it
    // could otherwise repeat for ever.
    if (rc == code(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(rc, OK);
    if (rc != OK) break;
    // On success the size is the length of the name without its zero.
    EXPECT_EQ(size, std::strlen(name));
    names.emplace_back(name);
  }
  return names;
}

// The same walk as `subkeys`, for values. The type is asked for but not compared.
std::vector<std::string> value_names(reg_key key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    DWORD type = 0;
    const LONG rc = reg_enum_value(key, index, name, &size, &type);
    if (rc == code(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(rc, OK);
    if (rc != OK) break;
    names.emplace_back(name);
  }
  return names;
}

// One call makes all three levels; each is then opened from the handle of the level above.
TEST(Registry, CreatesNestedPathAndReadsItBack) {
  testing::temp_machine machine;
  DWORD disposition = 0;
  reg_key product = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Product", KEY_ALL_ACCESS, &product,
                           &disposition),
            OK);
  // The disposition speaks of the last level, "Product".
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_NE(product, 0u);
  ASSERT_EQ(set_text(product, "Path", "C:\\Quillon"), OK);

  // Every level exists on its own and can be walked one step at a time.
  reg_key software = 0;
  reg_key vendor = 0;
  reg_key again = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &software), OK);
  ASSERT_EQ(reg_open_key(software, "Vendor", KEY_READ, &vendor), OK);
  ASSERT_EQ(reg_open_key(vendor, "Product", KEY_READ, &again), OK);
  // Each opening gives a handle of its own, even for a key that is already open.
  EXPECT_NE(again, product);
  const read_result value = read(again, "Path");
  ASSERT_EQ(value.rc, OK);
  EXPECT_EQ(value.type, REG_SZ);
  EXPECT_EQ(value.data, text_bytes("C:\\Quillon"));

  reg_key existing = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_ALL_ACCESS, &existing, &disposition),
            OK);
  // "Vendor" was made on the way to "Product" and counts as an existing key like any other.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(subkeys(existing), std::vector<std::string>{"Product"});

  // A null or empty sub path is a second handle to the same key.
  for (const char* sub : {static_cast<const char*>(nullptr), ""}) {
    reg_key same = 0;
    ASSERT_EQ(reg_open_key(product, sub, KEY_READ, &same), OK);
    // Being a separate handle, it can be closed in the loop while `product` stays open for the
    // next round.
    EXPECT_NE(same, product);
    EXPECT_EQ(read(same, "Path").data, text_bytes("C:\\Quillon"));
    EXPECT_EQ(reg_close_key(same), OK);
  }

  for (reg_key key : {product, software, vendor, again, existing}) EXPECT_EQ(reg_close_key(key), OK);
}

TEST(Registry, PathLevelsAreSplitOnBackslashes) {
  testing::temp_machine machine;
  // One backslash at the end is accepted and adds no level, as opening "A\B" shows.
  const reg_key key = create("A\\B\\");
  reg_key b = 0;
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "A\\B", KEY_READ, &b), OK);
  reg_key bad = 0;
  // At the start of a path a backslash is an error, not an empty level to skip.
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "\\A", KEY_READ, &bad), code(ERROR_BAD_PATHNAME));
  reg_key spaced = create("Print Monitors\\Quillon Port");
  reg_key root = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, nullptr, KEY_READ, &root), OK);
  // A space is an ordinary character of a name. The list also shows that the refused path left no
  // key behind.
  EXPECT_EQ(subkeys(root), (std::vector<std::string>{"A", "Print Monitors"}));
  for (reg_key k : {key, b, spaced, root}) reg_close_key(k);
}

TEST(Registry, NamesIgnoreCaseButKeepTheirSpelling) {
  testing::temp_machine machine;
  const reg_key key = create("Software\\MixedCase");
  reg_key other = 0;
  // Opens the key by another spelling and with full access, because the writes and the deletion
  // below go through this handle.
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\mixedcase", KEY_ALL_ACCESS, &other), OK);
  DWORD disposition = 0;
  reg_key third = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "software\\MIXEDCASE", KEY_READ, &third, &disposition), OK);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  reg_key software = create("sOfTwArE");
  // Four spellings of the path led to one key, listed under the spelling it was created with.
  EXPECT_EQ(subkeys(software), std::vector<std::string>{"MixedCase"});

  ASSERT_EQ(set_text(key, "Port Name", "first"), OK);
  EXPECT_EQ(read(other, "PORT NAME").data, text_bytes("first"));
  ASSERT_EQ(set_text(other, "port name", "second"), OK);
  EXPECT_EQ(read(third, "Port Name").data, text_bytes("second"));
  // The second write changed the text but added no value, and the name kept its first spelling.
  EXPECT_EQ(value_names(key), std::vector<std::string>{"Port Name"});

  ASSERT_EQ(reg_delete_value(other, "PORT name"), OK);
  // Deleted through one handle and one spelling, the value is gone for the other handle too.
  EXPECT_EQ(read(key, "Port Name").rc, code(ERROR_FILE_NOT_FOUND));
  for (reg_key k : {key, other, third, software}) reg_close_key(k);
}

TEST(Registry, ValuesKeepTypeAndRawBytes) {
  testing::temp_machine machine;
  const reg_key key = create("Values");
  // Written as a number in memory and read back as bytes: on a little-endian machine 0x12345678 is
  // 78 56 34 12, the bytes the first case expects.
  const DWORD number = 0x12345678;
  ASSERT_EQ(reg_set_value(key, "Timeout", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number), OK);

  struct stored {
    const char* name;
    DWORD type;
    bytes data;
  };
  // Covers zero bytes inside a blob, a value with no bytes and a value of type REG_NONE, where a
  // call that treats data as text would lose something.
  const std::vector<stored> cases = {
      {"Timeout", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"Blob", REG_BINARY, {0x00, 0xff, 0x00, 0x10}},
      {"Empty", REG_BINARY, {}},
      {"Text", REG_SZ, text_bytes("ab")},
      {"Untyped", REG_NONE, {0x01}},
  };
  for (const stored& c : cases) {
    // "Timeout" is already stored from the number above, so it is only read back.
    if (c.type != REG_DWORD) {
      ASSERT_EQ(set_bytes(key, c.name, c.type, c.data), OK) << c.name;
    }
  }
  for (const stored& c : cases) {
    const read_result value = read(key, c.name);
    ASSERT_EQ(value.rc, OK) << c.name;
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }

  // Replacing a value replaces its type and length as well.
  ASSERT_EQ(set_bytes(key, "Timeout", REG_BINARY, {0x01, 0x02}), OK);
  const read_result replaced = read(key, "Timeout");
  EXPECT_EQ(replaced.type, REG_BINARY);
  // Two bytes replace four; a leftover of the old value would make the vector longer.
  EXPECT_EQ(replaced.data, (bytes{0x01, 0x02}));

  // The default value: a null and an empty name are the same value.
  ASSERT_EQ(set_text(key, nullptr, "default"), OK);
  // Written under a null name and read under an empty one.
  EXPECT_EQ(read(key, "").data, text_bytes("default"));
  reg_close_key(key);
}

TEST(Registry, QueryReportsSizeAndTooSmallBuffers) {
  testing::temp_machine machine;
  const reg_key key = create("Sizes");
  // Six bytes, so that the buffers below can be empty, one byte short, exact and too large.
  const bytes stored = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(set_bytes(key, "Six", REG_BINARY, stored), OK);

  // Data null: only size and type.
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(reg_query_value(key, "Six", &type, nullptr, &size), OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_BINARY);
  // With every output null the call only tells whether the value exists.
  EXPECT_EQ(reg_query_value(key, "Six", nullptr, nullptr, nullptr), OK);

  struct sized {
    DWORD buffer;
    LONG rc;
  };
  // The size parameter goes in as the room in the buffer and comes out as the size of the value.
  // With 5 the call fails and reports 6, so the caller knows what to provide; with 40 it succeeds
  // and also reports 6.
  for (const sized c : {sized{0, code(ERROR_MORE_DATA)}, sized{5, code(ERROR_MORE_DATA)}, sized{6, OK},
                        sized{40, OK}}) {
    // The filler is a byte that the value does not contain, so the byte behind the value shows
    // whether it was touched.
    bytes buffer(40, 0xee);
    size = c.buffer;
    type = 0;
    EXPECT_EQ(reg_query_value(key, "Six", &type, buffer.data(), &size), c.rc) << c.buffer;
    EXPECT_EQ(size, 6u) << c.buffer;
    EXPECT_EQ(type, REG_BINARY) << c.buffer;
    if (c.rc == OK) {
      EXPECT_EQ(bytes(buffer.begin(), buffer.begin() + 6), stored);
      EXPECT_EQ(buffer[6], 0xee) << "wrote past the value";
    }
  }
  BYTE one = 0;
  // A buffer without a size is refused, as the call could not know how much room there is.
  EXPECT_EQ(reg_query_value(key, "Six", nullptr, &one, nullptr), code(ERROR_INVALID_PARAMETER));
  reg_close_key(key);
}

TEST(Registry, ReadOnlyHandleRefusesWrites) {
  testing::temp_machine machine;
  // Creates both levels and keeps full access, while `reader` and `child` are opened for reading
  // alone.
  const reg_key writer = create("Locked\\Child");
  ASSERT_EQ(set_text(writer, "Kept", "yes"), OK);
  reg_key reader = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Locked", KEY_READ, &reader), OK);
  reg_key child = 0;
  ASSERT_EQ(reg_open_key(reader, "Child", KEY_READ, &child), OK);

  const LONG denied = code(ERROR_ACCESS_DENIED);
  EXPECT_EQ(set_text(child, "Kept", "no"), denied);
  EXPECT_EQ(set_text(child, "New", "no"), denied);
  EXPECT_EQ(reg_delete_value(child, "Kept"), denied);
  // Removing a subtree needs write access on the handle it starts from, whether the path names a
  // subkey or is null.
  EXPECT_EQ(reg_delete_tree(reader, "Child"), denied);
  EXPECT_EQ(reg_delete_tree(child, nullptr), denied);
  reg_key made = 0;
  EXPECT_EQ(reg_create_key(reader, "Fresh", KEY_ALL_ACCESS, &made, nullptr), denied);
  // A refused creation leaves no handle to close.
  EXPECT_EQ(made, 0u);

  // Reading still works, nothing changed, and an existing child still opens.
  EXPECT_EQ(read(child, "Kept").data, text_bytes("yes"));
  EXPECT_EQ(value_names(child), std::vector<std::string>{"Kept"});
  EXPECT_EQ(subkeys(reader), std::vector<std::string>{"Child"});
  // Creating a key that exists merely opens it, so the read-only parent handle is enough. The
  // access asked for applies to the new handle, which may write although its parent may not.
  ASSERT_EQ(reg_create_key(reader, "Child", KEY_ALL_ACCESS, &made, nullptr), OK);

  // The rights belong to the handle, not to the key.
  EXPECT_EQ(set_text(made, "Kept", "changed"), OK);
  reg_key write_only = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Locked\\Child", KEY_WRITE, &write_only), OK);
  // Write access alone is enough to set a value.
  EXPECT_EQ(set_text(write_only, "Other", "ok"), OK);
  for (reg_key k : {writer, reader, child, made, write_only}) reg_close_key(k);
}

TEST(Registry, MissingKeysValuesAndHandles) {
  testing::temp_machine machine;
  const reg_key key = create("Present");
  const LONG missing = code(ERROR_FILE_NOT_FOUND);

  // Starts as something other than 0, so the check below proves that a failed opening clears it.
  reg_key out = 0x1234;
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Absent", KEY_READ, &out), missing);
  EXPECT_EQ(out, 0u);
  // The path breaks off at its second level and gives the same code as a missing last level.
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Present\\Absent\\Deeper", KEY_READ, &out), missing);
  EXPECT_EQ(reg_open_key(key, "Absent", KEY_READ, &out), missing);
  EXPECT_EQ(read(key, "Nothing").rc, missing);
  DWORD size = 0;
  EXPECT_EQ(reg_query_value(key, "Nothing", nullptr, nullptr, &size), missing);
  EXPECT_EQ(reg_delete_value(key, "Nothing"), missing);
  // Deleting what is not there is reported, not passed over.
  EXPECT_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, "Absent"), missing);
  // Opening does not create.
  reg_key root = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "", KEY_READ, &root), OK);
  // The failed openings above left no keys behind, not even partial paths.
  EXPECT_EQ(subkeys(root), std::vector<std::string>{"Present"});

  const LONG invalid = code(ERROR_INVALID_HANDLE);
  // A number that no call in this test has returned as a handle.
  const reg_key unknown = 0x7777;
  EXPECT_EQ(reg_open_key(unknown, "Present", KEY_READ, &out), invalid);
  EXPECT_EQ(read(unknown, "x").rc, invalid);
  EXPECT_EQ(set_text(unknown, "x", "y"), invalid);
  EXPECT_EQ(reg_close_key(unknown), invalid);
  EXPECT_EQ(reg_close_key(key), OK);
  // Closing ends the handle: a second closing and a read give the same code as a handle that was
  // unknown from the start.
  EXPECT_EQ(reg_close_key(key), invalid);
  EXPECT_EQ(read(key, "x").rc, invalid);

  // Closing the predefined key does nothing; it stays usable.
  EXPECT_EQ(reg_close_key(HKEY_LOCAL_MACHINE), OK);
  // The opening goes through the predefined key just after it was closed.
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Present", KEY_READ, &out), OK);
  reg_close_key(out);
  reg_close_key(root);
}

TEST(Registry, DeletesValuesAndWholeTrees) {
  testing::temp_machine machine;
  // Three levels with a value at the bottom, so the deletion has to go deeper than the direct
  // subkeys.
  const reg_key deep = create("Tree\\Branch\\Leaf");
  ASSERT_EQ(set_text(deep, "Leaf value", "x"), OK);
  const reg_key tree = create("Tree");
  ASSERT_EQ(set_text(tree, "Top", "x"), OK);
  ASSERT_EQ(set_text(tree, "Second", "x"), OK);
  // A sibling whose name starts the same must survive.
  const reg_key sibling = create("TreeHouse\\Room");
  ASSERT_EQ(set_text(sibling, "Door", "open"), OK);

  ASSERT_EQ(reg_delete_value(tree, "Top"), OK);
  EXPECT_EQ(read(tree, "Top").rc, code(ERROR_FILE_NOT_FOUND));
  // Deleting one value leaves its neighbour alone.
  EXPECT_EQ(value_names(tree), std::vector<std::string>{"Second"});

  // The name is given in lower case, as deletion ignores case too.
  ASSERT_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, "tree"), OK);
  reg_key out = 0;
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Tree", KEY_READ, &out), code(ERROR_FILE_NOT_FOUND));
  // The lower levels went with the top one and cannot be reached by their full path.
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf", KEY_READ, &out), code(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read(sibling, "Door").data, text_bytes("open"));

  // Recreating the path gives empty keys: no value came back with it.
  const reg_key reborn = create("Tree\\Branch\\Leaf");
  EXPECT_TRUE(value_names(reborn).empty());

  // With no sub path the key's contents go and the key stays.
  const reg_key house = create("TreeHouse");
  ASSERT_EQ(set_text(house, "Roof", "red"), OK);
  // The null path means the key behind the handle itself. "Room" and the value "Roof" both go.
  ASSERT_EQ(reg_delete_tree(house, nullptr), OK);
  EXPECT_TRUE(subkeys(house).empty());
  EXPECT_TRUE(value_names(house).empty());
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "TreeHouse", KEY_READ, &out), OK);
  // The handle used for the deletion still works, since its key was not removed.
  EXPECT_EQ(set_text(house, "Roof", "blue"), OK);
  for (reg_key k : {deep, tree, sibling, reborn, house, out}) reg_close_key(k);
}

TEST(Registry, EnumeratesInNameOrderIgnoringCase) {
  testing::temp_machine machine;
  const reg_key key = create("Listing");
  // Each name becomes both a subkey and a value, in an order that is not sorted. Compared byte by
  // byte, "ALPHA2" and "Beta" would come before "alpha".
  for (const char* name : {"gamma", "Beta", "alpha", "ALPHA2"}) {
    const std::string path = std::string("Listing\\") + name;
    reg_close_key(create(path.c_str()));
    ASSERT_EQ(set_text(key, name, name), OK);
  }
  // Without regard to case "alpha" is the beginning of "ALPHA2" and so comes first.
  const std::vector<std::string> sorted = {"alpha", "ALPHA2", "Beta", "gamma"};
  EXPECT_EQ(subkeys(key), sorted);
  EXPECT_EQ(value_names(key), sorted);

  char name[16];
  DWORD size = sizeof name;
  // Four entries have the indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(reg_enum_key(key, 4, name, &size), code(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(reg_enum_value(key, 4, name, &size, nullptr), code(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(reg_enum_key(key, 1000, name, &size), code(ERROR_NO_MORE_ITEMS));

  // "ALPHA2" needs 7 bytes with its terminating zero.
  struct sized {
    DWORD buffer;
    LONG rc;
    DWORD after;
  };
  // Room for 6 characters is not enough, as the zero needs a seventh byte. A failure reports the 7
  // bytes needed, a success the length 6 without the zero.
  for (const sized c : {sized{0, code(ERROR_MORE_DATA), 7}, sized{6, code(ERROR_MORE_DATA), 7},
                        sized{7, OK, 6}, sized{16, OK, 6}}) {
    // Overwrites the name left by the round before, so an old result cannot pass for a new one.
    std::memset(name, 'x', sizeof name);
    size = c.buffer;
    EXPECT_EQ(reg_enum_key(key, 1, name, &size), c.rc) << c.buffer;
    EXPECT_EQ(size, c.after) << c.buffer;
    if (c.rc == OK) {
      EXPECT_STREQ(name, "ALPHA2");
    }
    // The subkey call changed the size, so it is set again for the value call.
    size = c.buffer;
    DWORD type = 0;
    EXPECT_EQ(reg_enum_value(key, 1, name, &size, &type), c.rc) << c.buffer;
    EXPECT_EQ(size, c.after) << c.buffer;
    if (c.rc == OK) {
      EXPECT_STREQ(name, "ALPHA2");
      EXPECT_EQ(type, REG_SZ);
    }
  }

  // Values of a key are not its subkeys' values.
  reg_key alpha = 0;
  // Found as "Alpha" although it was created as "alpha". The value of the same name belongs to
  // "Listing", not to this key.
  ASSERT_EQ(reg_open_key(key, "Alpha", KEY_READ, &alpha), OK);
  EXPECT_TRUE(value_names(alpha).empty());
  EXPECT_TRUE(subkeys(alpha).empty());
  reg_close_key(alpha);
  reg_close_key(key);
}

TEST(Registry, HandleOfDeletedKeyReportsIt) {
  testing::temp_machine machine;
  const reg_key doomed = create("Doomed\\Inner");
  ASSERT_EQ(set_text(doomed, "Name", "x"), OK);
  // Opens the parent, so that one handle sits on the deleted key itself and one on a key below it.
  reg_key outer = create("Doomed");
  ASSERT_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, "Doomed"), OK);

  // Making the key again must not revive the old handles.
  const reg_key fresh = create("Doomed\\Inner");
  ASSERT_EQ(set_text(fresh, "Name", "new"), OK);

  // Differs from the code for an invalid handle, so a program can tell a deleted key from a closed
  // handle.
  const LONG deleted = code(ERROR_KEY_DELETED);
  for (const reg_key key : {doomed, outer}) {
    EXPECT_EQ(read(key, "Name").rc, deleted);
    EXPECT_EQ(set_text(key, "Name", "y"), deleted);
    EXPECT_EQ(reg_delete_value(key, "Name"), deleted);
    char name[32];
    DWORD size = sizeof name;
    EXPECT_EQ(reg_enum_key(key, 0, name, &size), deleted);
    EXPECT_EQ(reg_enum_value(key, 0, name, &size, nullptr), deleted);
    reg_key out = 0;
    EXPECT_EQ(reg_open_key(key, nullptr, KEY_READ, &out), deleted);
    // No new key can be made below a deleted one, although its path exists again.
    EXPECT_EQ(reg_create_key(key, "Sub", KEY_ALL_ACCESS, &out, nullptr), deleted);
    EXPECT_EQ(reg_delete_tree(key, nullptr), deleted);
    // The handle itself is still open and has to be closed like any other.
    EXPECT_EQ(reg_close_key(key), OK);
  }
  // None of the refused writes and deletions above reached the new key.
  EXPECT_EQ(read(fresh, "Name").data, text_bytes("new"));
  reg_close_key(fresh);
}

// Puts two things that SQLite cannot use in the place of the database; both have to come back as
// an error code.
TEST(Registry, UnusableDatabaseCannotBeOpened) {
  testing::temp_machine machine;
  const LONG cantopen = code(ERROR_CANTOPEN);
  // A folder in the place of the database file.
  std::filesystem::create_directory(registry_file());
  reg_key out = 0;
  EXPECT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "Key", KEY_ALL_ACCESS, &out, nullptr), cantopen);
  // Reading fails with the same code; a key that cannot be looked up is not reported as missing.
  EXPECT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Key", KEY_READ, &out), cantopen);
  // Clears the path, as a file could not be written where the folder stands.
  std::filesystem::remove(registry_file());

  // A file that is no database.
  std::ofstream(registry_file()) << std::string(4096, 'x');
  EXPECT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "Key", KEY_ALL_ACCESS, &out, nullptr), cantopen);
  DWORD size = 0;
  // A query on the predefined key needs no opened handle, so it reaches the database directly.
  EXPECT_EQ(reg_query_value(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, &size), cantopen);
}

// Many writers at once, each with their own key and a shared one; every
// value has to land.
// Returns the first failure, 0 when all went well.
LONG write_many(const std::string& who, int count) {
  // Returns a code and makes no gtest checks, because in a forked child a failed check would not
  // reach the parent.
  reg_key own = 0;
  reg_key shared = 0;
  const std::string path = "Writers\\" + who;
  LONG rc = reg_create_key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS, &own, nullptr);
  if (rc == OK) rc = reg_create_key(HKEY_LOCAL_MACHINE, "Shared", KEY_ALL_ACCESS, &shared, nullptr);
  // Stops at the first failure, so that code is returned and not overwritten by a later success.
  for (int i = 0; i < count && rc == OK; ++i) {
    const std::string name = who + "-" + std::to_string(i);
    // Name and text are the same, and the writer's name comes first, so "w1-0" and "w2-0" do not
    // collide in the shared key.
    rc = set_text(own, name.c_str(), name);
    if (rc == OK) rc = set_text(shared, name.c_str(), name);
  }
  // After a failed creation a handle is still 0; the result of closing is ignored so that `rc`
  // keeps the first failure.
  reg_close_key(own);
  reg_close_key(shared);
  return rc;
}

// Call it after all writers have ended. A failed ASSERT leaves this function alone, and the
// calling test goes on.
void expect_all_written(const std::vector<std::string>& writers, int count) {
  reg_key shared = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "Shared", KEY_READ, &shared), OK);
  // Eight writers with 40 values each have to leave 320 in the shared key. A lost write makes the
  // count smaller.
  EXPECT_EQ(value_names(shared).size(), writers.size() * count);
  for (const std::string& who : writers) {
    reg_key own = 0;
    const std::string path = "Writers\\" + who;
    ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &own), OK) << who;
    EXPECT_EQ(value_names(own).size(), static_cast<std::size_t>(count)) << who;
    for (int i = 0; i < count; ++i) {
      const std::string name = who + "-" + std::to_string(i);
      // The counts could be right with wrong contents, so each value is read from both keys.
      EXPECT_EQ(read(own, name.c_str()).data, text_bytes(name));
      EXPECT_EQ(read(shared, name.c_str()).data, text_bytes(name));
    }
    reg_close_key(own);
  }
  reg_close_key(shared);
}

// Eight processes contend for one write lock. Each has to wait for its turn; giving up would lose
// values.
TEST(Registry, ProcessesWritingAtOnceAllLand) {
  testing::temp_machine machine;
  constexpr int count = 40;
  const std::vector<std::string> writers = {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"};
  // The database does not exist yet: the writers also race to make it.
  ASSERT_FALSE(std::filesystem::exists(registry_file()));
  std::vector<pid_t> children;
  for (const std::string& who : writers) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through `_exit`, so it neither goes on with this test nor cleans up the
    // machine the others are using.
    if (pid == 0) {
      // A failure names itself: a busy database must never surface.
      const LONG rc = write_many(who, count);
      if (rc != OK) std::fprintf(stderr, "%s: %s\n", who.c_str(), error_text(static_cast<DWORD>(rc)).c_str());
      ::_exit(rc == OK ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails here as well as one that returned an error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_all_written(writers, count);
}

// The same work inside one process, where the threads share the library's state as well as the
// file.
TEST(Registry, ThreadsWritingAtOnceAllLand) {
  testing::temp_machine machine;
  constexpr int count = 25;
  const std::vector<std::string> writers = {"t1", "t2", "t3", "t4"};
  // Sized before the first thread starts, so the elements stay in place and each thread writes to
  // its own. A thread that left no result would show as -1.
  std::vector<LONG> results(writers.size(), -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    // `i` is copied because the loop changes it while threads run. The rest is taken by reference
    // and outlives the threads, as they are joined below.
    threads.emplace_back([&, i] { results[i] = write_many(writers[i], count); });
  }
  // Joining comes before the results are read; until then a thread may still be writing its own.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<LONG>(writers.size(), OK));
  expect_all_written(writers, count);
}

}  // namespace
}  // namespace plat
