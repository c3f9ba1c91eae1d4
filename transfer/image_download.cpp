#include "transfer/image_download.h"

#include "camera/module_commands.h"
#include "camera/picture_id.h"
#include "platform/file.h"
#include "transfer/data_receiver.h"
#include "transfer/temp_image_path.h"
#include "transfer/transfer_completion.h"

namespace transfer {

namespace {

struct DownloadSink {
  // The item object the sink was installed in: data that arrives through any other is not ours.
  const ModuleObject* item;
  platform::FileHandle* file;
  bool failed;
};

// Removes the file it names when the download does not complete.
class PartialFile {
public:
  explicit PartialFile(std::string path) : path_(std::move(path)) {}
  ~PartialFile() {
    // What cannot be removed stays in the process folder, which goes when the process ends.
    if (!kept_) static_cast<void>(platform::DeleteFile(path_));
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  std::string Keep() {
    kept_ = true;
    return path_;
  }

private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

Word WriteImageData(Word item, Word, Word data, Word byteCount, Word) {
  DownloadSink* sink = DataReceiver<DownloadSink>(item);
  if (sink == nullptr) return byteCount;
  if (!sink->failed && byteCount > 0) {
    if (!platform::WriteFile(sink->file, reinterpret_cast<const void*>(data), byteCount).ok()) {
      sink->failed = true;
    }
  }
  return byteCount;
}

std::optional<std::string> DownloadImage(camera::CameraConnection& connection,
                                         const std::string& id, camera::TransferFailure& failure) {
  failure = camera::TransferFailure::kFailed;
  // The name is chosen before the lock; it only counts as taken once the file exists.
  TempImagePath target = MakeTempImagePath();

  camera::CameraLock lock(connection);
  if (!lock) {
    failure = camera::TransferFailure::kLockBusy;
    return std::nullopt;
  }

  platform::File created;
  for (int attempt = 0; attempt < kTempFileCreateTries && target.folder; ++attempt) {
    platform::Result<platform::File, platform::CreateFileError> made =
        platform::CreateNewFileInDirectory(target.folder, target.fileName);
    if (made.ok()) {
      created = std::move(made).value();
      break;
    }
    if (!made.error().nameTaken) break;
    target = MakeTempImagePath();
  }
  if (!created) return std::nullopt;
  // Declared before the file, so the file is closed before a failed download removes it.
  PartialFile partial(target.path);
  platform::File file = std::move(created);

  DownloadSink sink{nullptr, file.get(), false};
  try {
    ModuleObject* item = camera::OpenItem(connection, camera::ParsePictureId(id));
    if (item == nullptr) return std::nullopt;
    sink.item = item;
    camera::ItemCallbackScope callbacks(item, {.event = &camera::IgnoreModuleEvent,
                                               .data = &WriteImageData,
                                               .dataWord = reinterpret_cast<Word>(&sink),
                                               .completion = &TransferCompleted});
    camera::WaitForCompletion(connection, camera::kCommandSendImageFile, item,
                              transferCompletionFlag, camera::WaitLimit::kTransfer);
  } catch (const camera::TransferStalled&) {
    failure = camera::TransferFailure::kStalled;
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  if (!platform::CloseFile(std::move(file)).ok() || sink.failed) return std::nullopt;
  failure = camera::TransferFailure::kSucceeded;
  return partial.Keep();
}

}  // namespace transfer
