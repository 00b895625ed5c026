# Stands in for both hosts of the social network: the sign-in dialog (which sends the browser on
# to the game's redirect address with a token or an error, or shows pages that move on or close
# the window), the profile endpoint and the permission revocation.
import json
import urllib.parse

import http_test_server as hts


def html(request, body):
    request.reply(200, "<html><body>" + body + "</body></html>",
                  [("Content-Type", "text/html; charset=utf-8")])


def js(text):
    return json.dumps(text).replace("<", "\\u003c")


def dialog(request):
    case = request.arg("client_id", "")
    redirect = request.arg("redirect_uri", "")
    state = request.arg("state", "")
    hts.update(lambda s: s.setdefault("dialogs", []).append(
        {"case": case, "redirect": redirect, "state_length": len(state),
         "display": request.arg("display"), "type": request.arg("response_type")}))
    go = lambda target: request.reply(302, "", [("Location", target)])
    if case == "ok":
        go(redirect + "?#access_token=TOKEN1&expires_in=3600&state=" + state)
    elif case == "error":
        go(redirect + "?error_code=200&error_message=x&state=" + state)
    elif case == "error-text":
        go(redirect + "?state=" + state + "&error_code=denied%22")
    elif case == "close":
        html(request, "closing<script>setTimeout(function () { window.close(); }, 100);</script>")
    elif case == "elsewhere":
        # First an address outside the redirect address (ignored), then on to the real one.
        go("/elsewhere?#access_token=EVIL&state=" + state + "&next=" +
           urllib.parse.quote(redirect + "?#access_token=GOOD&state=" + state, safe=""))
    elif case == "bad-state":
        go(redirect + "?#access_token=EVIL&state=0123&close=1")
    elif case == "no-id":
        go(redirect + "?#access_token=NOID&state=" + state)
    elif case == "empty":
        go(redirect + "?#access_token=EMPTY&state=" + state)
    elif case == "quote":
        go(redirect + "?#access_token=a\"b\\c&state=" + state)
    else:  # "stay": a page that does nothing
        html(request, "waiting")


def elsewhere(request):
    html(request, "<script>var p = location.hash.split('&next=')[1];"
                  "setTimeout(function () { location.replace(decodeURIComponent(p)); }, 100);"
                  "</script>")


def landing(request):
    # The redirect address's page; asked to, it closes the window.
    html(request, "<script>if (location.hash.indexOf('close=1') >= 0)"
                  " setTimeout(function () { window.close(); }, 100);</script>")


PROFILES = {
    "TOKEN1": (200, '{"id": "1001", "name": "Player"}'),
    "GOOD": (200, '{"id": "2002"}'),
    "NOID": (400, '{"error": {"message": "no id here"}}'),
    "EMPTY": (200, ""),
    "a%22b\\c": (200, '{"id": "q\\"1"}'),
}


def me(request):
    token = request.arg("access_token", "")
    hts.update(lambda s: s.setdefault("tokens", []).append(token))
    status, body = PROFILES.get(token, (401, '{"error": {"code": 190}}'))
    request.reply(status, body, [("Content-Type", "application/json")])


# The permission revocation answers these in turn.
LOGOUTS = ['{"error": {"code": 190, "message": "expired"}}', '{"error": {"code": "x"}}',
           '{"error": {"message": "m"}}', '{"success": false}', '{"success": "true"}', "{}",
           "not json", "", '{"success": true}']


def permissions(request):
    token = request.arg("access_token", "")
    method = request.arg("method", "")
    with hts.state_lock:
        n = hts.state.get("logouts", 0)
        hts.state["logouts"] = n + 1
        hts.state.setdefault("tokens", []).append(method + " " + token)
    request.reply(200 if n < len(LOGOUTS) else 500, LOGOUTS[n] if n < len(LOGOUTS) else "")


def seen(request):
    # What the server was asked, for the game to print (the states are random: their length).
    with hts.state_lock:
        request.reply(200, json.dumps({"dialogs": hts.state.get("dialogs", []),
                                       "tokens": hts.state.get("tokens", [])}))
        hts.state["dialogs"], hts.state["tokens"] = [], []


def lifetime(request):
    with hts.state_lock:
        hts.state["lifetimes"] = hts.state.get("lifetimes", 0) + 1
        request.reply(200, str(hts.state["lifetimes"]))


hts.main({
    "/dialog/oauth": dialog,
    "/elsewhere": elsewhere,
    "/cb": landing,
    "/me": me,
    "/me/permissions": permissions,
    "/seen": seen,
    "/lifetime": lifetime,
})
