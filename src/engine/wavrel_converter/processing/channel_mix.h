#pragma once

#include <QList>
#include <QString>

// Recordings whose channels have no positions, as mixing desks write their multitracks: which
// of the channels a result takes and how they are mixed into it, so that no channel is lost to
// a guessed surround layout. Uses the common values only.
namespace wavrel::processing {

// The channels the volunteer chose, numbered from 1, from "1+2", "5" or "31 + 32"; empty for
// "alle" and for no choice, which mixes every channel. Throws wavrel::Error with a German
// message for a channel the recording does not have and for text that names no channels.
QList<int> parse_channel_choice(const QString& text, int channel_count);

// The channel count of a mix: the settings' "Mono" or "Stereo", else mono for one chosen
// channel and stereo for anything else.
int mixed_channel_count(const QString& channels_setting, int chosen_count);

// FFmpeg's filter that mixes the chosen channels (every one of `input_channels` when `chosen`
// is empty) into `output_channels` (1 or 2), each with the same weight, so that the sum can
// never pass full scale: for stereo the first, third, ... chosen channel to the left and the
// second, fourth, ... to the right; a single channel to both.
QString channel_mix_filter(int input_channels, const QList<int>& chosen, int output_channels);

// What the file's note says of the mix ("16 Kanäle ohne Zuordnung: alle gleich gemischt").
QString channel_mix_note(int input_channels, const QList<int>& chosen);

// "1+2": a choice as the volunteer writes it.
QString channel_choice_text(const QList<int>& chosen);

} // namespace wavrel::processing
