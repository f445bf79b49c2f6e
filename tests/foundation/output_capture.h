// Captures what the message formatter writes, and resets the process-wide
// message state around a test (restoring it afterwards: a program whose
// other tests run quiet stays quiet).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/hooks.h"
#include "foundation/messages.h"

class OutputCapture {
 public:
  OutputCapture() {
    saved_file_ = Pelko_Output_File;
    saved_hooks_ = foundation_hooks;
    saved_flags_ = pelko_common.print_flags;
    saved_silent_ = silent_mode;
    saved_regress_ = regress_mode;
    saved_color_ = colorWanted;
    stream_ = open_memstream(&buffer_, &size_);
    Pelko_Output_File = stream_;
    RepeatCountFlush();
    pelko_common.print_flags = 0;
    silent_mode = 0;
    regress_mode = 0;
    colorWanted = 'd';
    mm_change_print_function(nullptr, 0);
  }
  ~OutputCapture() {
    RepeatCountFlush();
    Pelko_Output_File = saved_file_;
    fclose(stream_);
    free(buffer_);
    foundation_hooks = saved_hooks_;
    pelko_common.print_flags = saved_flags_;
    silent_mode = saved_silent_;
    regress_mode = saved_regress_;
    colorWanted = saved_color_;
    mm_change_print_function(nullptr, 0);
  }
  // Everything written since the last take().
  std::string take() {
    fflush(stream_);
    std::string text(buffer_, size_);
    fclose(stream_);
    free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    stream_ = open_memstream(&buffer_, &size_);
    Pelko_Output_File = stream_;
    return text;
  }

 private:
  FILE* saved_file_;
  FILE* stream_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  Foundation_Hooks saved_hooks_;
  uint32_t saved_flags_;
  uint32_t saved_silent_, saved_regress_;
  char saved_color_;
};
