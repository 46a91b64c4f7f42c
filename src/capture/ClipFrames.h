#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The frames of a clip in any format the player reads (DV, H.264 …), each encoded as a
// baseline JPEG, for an archive that takes JPEG frames only.
namespace ClipFrames {

// Decodes the whole clip; frameMs is the time of one frame. False with the reason when the
// clip cannot be read or holds no frame.
bool decodeToJpeg(const QString& path, std::vector<QByteArray>& frames, double& frameMs,
                  QString* error);

} // namespace ClipFrames
