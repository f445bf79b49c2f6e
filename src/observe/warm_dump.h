// Translation-array dumps: the contents of the instruction ERAT, L1 data ERAT,
// SLB and TLB of every core and thread of a machine, written into one
// warm-load (WL) file from which a more detailed processor model can start
// with warm arrays.
//
// Every item of the file is one 64-bit big-endian word. The file is a
// sequence of arrays, each a header (256 name words, the record count and
// the words per record) followed by its records. A process-wide manager owns
// the file; one writer per array serialises the records. The manager also
// reads such files back, array by array.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>

struct GenericMachine;

struct WL_Header {
  char name[256];
  uint32_t size;    // records of the array
  uint32_t fields;  // words per record
};

class WL_ArrayManager_ArrayInterface {
 public:
  virtual std::istream* getInputStream(WL_Header const& header) = 0;
  virtual bool inhibitAssert() = 0;
  virtual ~WL_ArrayManager_ArrayInterface() = default;
  // The manager as reader interface.
  static WL_ArrayManager_ArrayInterface* getArrayInterface();
};

class WL_ArrayManager_ArrayWriterInterface {
 public:
  virtual std::ostream* getOutputStream() = 0;
  virtual ~WL_ArrayManager_ArrayWriterInterface() = default;
  // The manager as writer interface.
  static WL_ArrayManager_ArrayWriterInterface* getArrayWriterInterface();
};

class WL_ArrayManager : public WL_ArrayManager_ArrayInterface,
                        public WL_ArrayManager_ArrayWriterInterface {
 public:
  std::istream* getInputStream(WL_Header const& header) override;
  bool inhibitAssert() override { return false; }
  ~WL_ArrayManager() override;
  std::ostream* getOutputStream() override;

  // The one manager of the process, made on first use.
  static WL_ArrayManager* getManager();
  // Names the file and starts afresh: a file being written is completed
  // first, so every dump goes into a file of its own.
  void setFileName(const std::string& name);
  // Completes the file being written: flushed and closed. False when writing
  // it failed.
  bool finishOutput();

 private:
  enum Mode { NONE = 0, READER = 1, WRITER = 2 };
  struct InputArray {
    WL_Header header;
    std::unique_ptr<std::ifstream> stream;  // positioned at the records
  };
  void _initInputStreams();

  std::string file_name_;
  Mode mode_ = NONE;
  std::ofstream output_;
  bool inputs_looked_for_ = false;
  std::list<InputArray> inputs_;
  std::list<std::unique_ptr<std::ifstream>> handed_out_;
};

class WL_ArrayManager_GlobalInterface {
 public:
  static void setFileName(const char* name) { WL_ArrayManager::getManager()->setFileName(name); }
};

extern "C" {
// Writes the arrays of every processor of the machine into the named file.
void warm_dump(const char* file_name, GenericMachine* machine);
}
