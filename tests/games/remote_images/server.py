# Images for the remote-image game: a 4x2 PNG, a 3x5 PNG, bytes that are no image, a 404.
import http_test_server as hts
import image_fixtures

WIDE = image_fixtures.png_bytes(4, 2, image_fixtures.FOUR_BY_TWO)
TALL = image_fixtures.png_bytes(3, 5, [[(9, 9, 9, 255)] * 3] * 5)

hts.main({"/wide.png": lambda r: r.reply(200, WIDE, [("Content-Type", "image/png")]),
          "/tall.png": lambda r: r.reply(200, TALL, [("Content-Type", "image/png")]),
          "/text.png": lambda r: r.reply(200, "this is not an image"),
          "/missing.png": lambda r: r.reply(404, "gone")})
