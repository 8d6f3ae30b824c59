#pragma once

struct _MSFactory;

// The display filter liblinphone is told to use: it hands decoded frames to our sinks.
extern const char *const VideoSinkFilterName;
void registerVideoSinkFilter(struct _MSFactory *factory);
