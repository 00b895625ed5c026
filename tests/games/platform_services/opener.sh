#!/bin/sh
# Stands in for the desktop's URL opener (VELQUIST_URL_OPENER): records what it was asked to open.
printf '%s|%s\n' "$#" "$1" >> "$OPENED_URLS"
