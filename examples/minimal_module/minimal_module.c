/* A complete camera module in one file: three built-in pictures served through camera_module.h.
 * Each open of the module starts from the full set; deletions last until the module is closed.
 * Item commands answer at once and finish from the caller's idle calls, one piece of data per
 * call and then the completion, as a module talking to a real camera would. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera_module.h"

enum { kPictureCount = 3, kPieceBytes = 4096, kFileBytes = 512, kSourceId = 1 };

typedef struct Picture {
  int32_t id;
  const char* name;
  unsigned char colour[3];
  int present;
  ModuleObject item;
  CapabilityEntry thumbnailCapability;
  unsigned char thumbnail[CAMERA_THUMBNAIL_BYTES];
  unsigned char file[kFileBytes];
  size_t fileBytes;
} Picture;

/* The pictures, with the colour of their thumbnails. */
static Picture pictures[kPictureCount] = {
    {.id = 101, .name = "DSC_0101.JPG", .colour = {200, 40, 40}},
    {.id = 102, .name = "DSC_0102.JPG", .colour = {40, 160, 60}},
    {.id = -7, .name = "DSC_0107.JPG", .colour = {30, 60, 220}},
};

/* A real 8x8 grey JPEG, everything after its start marker. Each picture's file is the start marker,
 * a comment segment naming the picture, then these bytes. */
static const unsigned char kJpegAfterStart[] = {
    0xff, 0xdb, 0x00, 0x43, 0x00, 0x28, 0x1c, 0x1e, 0x23, 0x1e, 0x19, 0x28, 0x23, 0x21, 0x23, 0x2d,
    0x2b, 0x28, 0x30, 0x3c, 0x64, 0x41, 0x3c, 0x37, 0x37, 0x3c, 0x7b, 0x58, 0x5d, 0x49, 0x64, 0x91,
    0x80, 0x99, 0x96, 0x8f, 0x80, 0x8c, 0x8a, 0xa0, 0xb4, 0xe6, 0xc3, 0xa0, 0xaa, 0xda, 0xad, 0x8a,
    0x8c, 0xc8, 0xff, 0xcb, 0xda, 0xee, 0xf5, 0xff, 0xff, 0xff, 0x9b, 0xc1, 0xff, 0xff, 0xff, 0xfa,
    0xff, 0xe6, 0xfd, 0xff, 0xf8, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01,
    0x11, 0x00, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03,
    0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12,
    0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08,
    0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16,
    0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01,
    0x00, 0x00, 0x3f, 0x00, 0x04, 0x75, 0xff, 0xd9,
};

static ModuleObject module;
static ModuleObject source;
/* The module's one source, named by the camera's model: hosts show it for the camera. */
static const char kModuleNames[] = "Minimal camera";
static const int32_t kModuleChildIds[1] = {kSourceId};
/* The source's children: the pictures still present, then a last child that is not a picture. */
static const char kLastChildName[] = "DCIM";
static const int32_t kLastChildId = 0x7FFF0000;
static char sourceNames[kPictureCount * 16 + sizeof kLastChildName];
static int32_t sourceIds[kPictureCount + 1];

/* The one transfer or deletion in progress: the plug-in runs one item command at a time. */
static struct {
  Picture* picture;
  uint32_t command;
  const unsigned char* bytes;
  size_t size;
  size_t sent;
} pending;

static void PublishSource(void) {
  char* name = sourceNames;
  int32_t count = 0;
  for (int i = 0; i < kPictureCount; ++i) {
    if (!pictures[i].present) continue;
    const size_t length = strlen(pictures[i].name) + 1;
    memcpy(name, pictures[i].name, length);
    name += length;
    sourceIds[count++] = pictures[i].id;
  }
  memcpy(name, kLastChildName, sizeof kLastChildName);
  sourceIds[count++] = kLastChildId;
  source.count = count;
  source.list = (Word)sourceNames;
  source.childIds = (Word)sourceIds;
}

static void PreparePicture(Picture* picture) {
  for (int y = 0; y < CAMERA_THUMBNAIL_HEIGHT; ++y) {
    for (int x = 0; x < CAMERA_THUMBNAIL_WIDTH; ++x) {
      unsigned char* pixel = picture->thumbnail + (y * CAMERA_THUMBNAIL_WIDTH + x) * 3;
      /* The top half in the picture's colour, the bottom half at half brightness. */
      for (int c = 0; c < 3; ++c) {
        pixel[c] = y < CAMERA_THUMBNAIL_HEIGHT / 2 ? picture->colour[c] : picture->colour[c] / 2;
      }
    }
  }
  const size_t nameLength = strlen(picture->name);
  unsigned char* out = picture->file;
  const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xFE, 0, (unsigned char)(nameLength + 2)};
  memcpy(out, head, sizeof head);
  memcpy(out + sizeof head, picture->name, nameLength);
  memcpy(out + sizeof head + nameLength, kJpegAfterStart, sizeof kJpegAfterStart);
  picture->fileBytes = sizeof head + nameLength + sizeof kJpegAfterStart;

  memset(&picture->item, 0, sizeof picture->item);
  memset(&picture->thumbnailCapability, 0, sizeof picture->thumbnailCapability);
  picture->thumbnailCapability.id = CAMERA_THUMBNAIL_CAPABILITY;
  picture->item.count = 1;
  picture->item.list = (Word)&picture->thumbnailCapability;
  picture->present = 1;
}

static Word OpenModule(void) {
  memset(&module, 0, sizeof module);
  memset(&source, 0, sizeof source);
  memset(&pending, 0, sizeof pending);
  for (int i = 0; i < kPictureCount; ++i) PreparePicture(&pictures[i]);
  module.count = 1;
  module.list = (Word)kModuleNames;
  module.childIds = (Word)kModuleChildIds;
  return (Word)&module;
}

static Picture* FindPicture(int32_t id) {
  for (int i = 0; i < kPictureCount; ++i) {
    if (pictures[i].present && pictures[i].id == id) return &pictures[i];
  }
  return NULL;
}

static Picture* PictureOfItem(Word object) {
  for (int i = 0; i < kPictureCount; ++i) {
    if (object == (Word)&pictures[i].item && pictures[i].present) return &pictures[i];
  }
  return NULL;
}

/* Starts an item command; the idle calls carry it out. A command still pending was given up by
 * the caller, so the new one takes its place. */
static Word StartItemCommand(uint32_t command, Word object) {
  Picture* picture = PictureOfItem(object);
  if (picture == NULL) return 0;
  pending.picture = picture;
  pending.command = command;
  pending.bytes = command == CAMERA_COMMAND_SEND_THUMBNAIL    ? picture->thumbnail
                  : command == CAMERA_COMMAND_SEND_IMAGE_FILE ? picture->file
                                                              : NULL;
  pending.size = command == CAMERA_COMMAND_SEND_THUMBNAIL    ? sizeof picture->thumbnail
                 : command == CAMERA_COMMAND_SEND_IMAGE_FILE ? picture->fileBytes
                                                             : 0;
  pending.sent = 0;
  return 1;
}

static void Idle(void) {
  Picture* picture = pending.picture;
  if (picture == NULL) return;
  ModuleObject* item = &picture->item;
  if (pending.sent < pending.size) {
    /* The callbacks are read at each call: the caller clears them when it stops listening. */
    size_t piece = pending.size - pending.sent;
    if (piece > kPieceBytes) piece = kPieceBytes;
    if (item->dataCallback != NULL) {
      item->dataCallback((Word)item, 0, (Word)(pending.bytes + pending.sent), piece, 0);
    }
    pending.sent += piece;
    return;
  }
  pending.picture = NULL;
  if (pending.command == CAMERA_COMMAND_DELETE_ITEM) {
    picture->present = 0;
    PublishSource();
  }
  if (item->completionCallback != NULL) item->completionCallback(item->completionWord, 0);
}

CAMERA_MODULE_EXPORT Word MaidEntry(uint32_t command, Word object, Word data) {
  switch (command) {
    case CAMERA_COMMAND_OPEN_MODULE:
      return OpenModule();
    case CAMERA_COMMAND_CLOSE_MODULE:
      memset(&pending, 0, sizeof pending);
      return 1;
    case CAMERA_COMMAND_IDLE:
      Idle();
      return 1;
    case CAMERA_COMMAND_OPEN_SOURCE:
      if (object != (Word)&module || data == 0 || *(const int32_t*)data != kSourceId) return 0;
      PublishSource();
      return (Word)&source;
    case CAMERA_COMMAND_OPEN_ITEM: {
      if (object != (Word)&source || data == 0) return 0;
      Picture* picture = FindPicture(*(const int32_t*)data);
      return picture != NULL ? (Word)&picture->item : 0;
    }
    case CAMERA_COMMAND_DELETE_ALL:
      if (object != (Word)&source) return 0;
      for (int i = 0; i < kPictureCount; ++i) pictures[i].present = 0;
      memset(&pending, 0, sizeof pending);
      PublishSource();
      return 1;
    case CAMERA_COMMAND_APPLY_CAPABILITY:
    case CAMERA_COMMAND_SEND_THUMBNAIL:
    case CAMERA_COMMAND_SEND_IMAGE_FILE:
    case CAMERA_COMMAND_DELETE_ITEM:
      return StartItemCommand(command, object);
    default:
      return 0;
  }
}
