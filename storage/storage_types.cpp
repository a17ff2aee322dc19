// The storage layer's types, in the order an engine context registers them.
#include "engine/layer_type_lists.h"
#include "engine/registration_lists.h"
#include "storage/config/configuration_document.h"
#include "storage/config/configuration_manager.h"
#include "storage/config/configuration_session.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/file_system_view.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"
#include "storage/zip/zip_storage.h"

namespace gy {

const void* const kStorageLayerTypes[] = {
    &kFileSystemDescriptor,   // 200
    &kHandleStreamDescriptor, // 201
    &kMediaHandlerRegistryDescriptor, // 202
    &kMediaHandlerDescriptor, // 203
    &kFileSystemApiDescriptor, // 210
    &kStreamApiDescriptor,    // 211
    &kMediaHandlerRegistryApiDescriptor, // 212
    &kMediaHandlerApiDescriptor, // 213
    &kFilePathDescriptor,     // 220
    &kResourceMediaHandlerDescriptor, // 223
    &kZipArchiveDescriptor,   // 225
    &kZipStorageDescriptor,   // 226
    &kFileSystemViewDescriptor, // 227
    nullptr,
};

namespace {

// The configuration types come last, after the document layer's, in their own order.
const void* const kConfigurationTypes[] = {
    &kConfigurationManagerDescriptor,    // 256
    &kConfigurationSessionDescriptor,    // 257
    &kConfigurationManagerApiDescriptor, // 260
    &kConfigurationSessionApiDescriptor, // 261
    &kConfigurationDocumentDescriptor,   // 264
    &kPropertiesMediaHandlerDescriptor,  // 265
    &kManifestMediaHandlerDescriptor,    // 266
    nullptr,
};

// This unit is always linked (the engine names kStorageLayerTypes), so the slot is filled.
[[maybe_unused]] const void* const* const kConfigurationInstalled =
    installLayerTypeList(LayerTypeList::Configuration, kConfigurationTypes);

} // namespace

} // namespace gy
