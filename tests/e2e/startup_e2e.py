"""How the program starts: without a device, on the built-in synthesizer, on ALSA's silent through
port; and an audio server that stops answering while the synthesizer plays."""
import os
import signal
from harness import (ERROR_TITLE, KEY_C, MAIN_TITLE, check, choose_output_by_keys, click,
                     close_window, closes_cleanly, ended, keys, popup_of, press_return_in,
                     pulse_server, read_lines, running, said, visible_windows, wait_for_focus,
                     wait_for_lines, wait_for_window, wait_to_be_told)


def without_a_device_shows_the_error_and_exits(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "no-device.log")
    with running(args, env, log_path, devices="") as program:
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        press_return_in(box, env)
        status = ended(program)
        check(status == 1, f"exit status {status}")
        check("no MIDI device 0" in said(program), "the reason is not on stderr")
        lines = read_lines(log_path)
        check(lines == ["Pm_Initialize", "Pm_CountDevices", "Pm_Terminate"],
              f"PortMidi calls: {lines}")


def without_a_device_offers_the_built_in_synthesizer(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "synth.log")
    with running(args, env, log_path, devices="", audio=True) as program:
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        # Return presses the box's default button, the one that starts with the synthesizer.
        press_return_in(box, env)
        try:
            window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        except AssertionError as failure:
            program.kill()
            raise AssertionError(f"{failure}; the program said: {said(program)}")
        click(window, *KEY_C, env)
        close_window(xdisplay, window)
        status = ended(program)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        check(not any(l.startswith("Pm_WriteShort") for l in lines),
              "something was sent to a MIDI port that did not open")
        check(lines.count("Pm_Terminate") == 1, "PortMidi was not terminated once")


def a_silent_through_port_gives_way_to_the_built_in_synthesizer(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "through.log")
    devices = "out:Midi Through Port-0;in:Midi Through Port-0"
    with running(args, env, log_path, devices=devices, audio=True) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        check(ERROR_TITLE not in visible_windows(xdisplay, program.pid), "a box was shown")
        if args.alsa == "yes":
            # The sequencer cannot be asked here (no /dev/snd/seq): the port counts as silent.
            wait_to_be_told(program, "sound goes to the built-in synthesizer: MIDI device 0 "
                                     "\"Midi Through Port-0\"")
        else:
            wait_to_be_told(program, "built without ALSA, the program cannot ask, and uses it")
            wait_for_lines(log_path, ["Pm_OpenOutput 0 latency 0", "Pm_WriteShort 0 c0 00 00"])
        click(window, *KEY_C, env)
        close_window(xdisplay, window)
        status = ended(program)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        if args.alsa == "yes":
            check(not any(l.startswith("Pm_OpenOutput") for l in lines),
                  "the through port was opened")
            # ALSA itself says nothing of the sequencer it cannot open.
            check("ALSA lib" not in said(program), f"ALSA spoke: {said(program)}")
        else:
            check("Pm_WriteShort 0 90 3c 7f" in lines, "the key did not reach device 0")
        check(lines.count("Pm_Terminate") == 1, "PortMidi was not terminated once")


def a_silent_through_port_without_a_synthesizer_is_told_in_the_window(args, env, xdisplay,
                                                                       scratch):
    if args.alsa == "no":
        return  # without ALSA the through port is used as it is, as the test above shows
    log_path = os.path.join(scratch, "through-no-audio.log")
    devices = "out:Midi Through Port-0;in:Midi Through Port-0"
    with running(args, env, log_path, devices=devices, audio=False) as program:
        wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        wait_to_be_told(program, "sound goes to MIDI device 0 \"Midi Through Port-0\": the "
                                 "built-in synthesizer cannot play")
        wait_for_lines(log_path, ["Pm_OpenOutput 0 latency 0", "Pm_WriteShort 0 c0 00 00"])
        wait_for_focus(xdisplay, box)
        press_return_in(box, env)  # 出力を選ぶ: the list of outputs opens
        popup_of(xdisplay, program.pid)
        keys(env, "Escape")
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        closes_cleanly(xdisplay, window, program, log_path)


def a_hung_audio_server_holds_up_neither_switching_nor_closing_nor_a_signal(args, env, xdisplay,
                                                                           scratch):
    if args.alsa == "no":
        return  # without ALSA the through port is used as it is: no synthesizer to hang
    devices = "out:Midi Through Port-0;in:Midi Through Port-0;out:Second Synth"
    with pulse_server(scratch) as (server, address):
        for ending in ("switch, then SIGTERM", "close", "SIGINT"):
            log_path = os.path.join(scratch, f"hung-{ending.split()[0].strip(',')}.log")
            with running(args, env, log_path, devices=devices, audio=True,
                         pulse=address) as program:
                window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
                wait_to_be_told(program, "sound goes to the built-in synthesizer")
                click(window, *KEY_C, env)  # it plays
                server.send_signal(signal.SIGSTOP)  # and now its server answers nothing
                try:
                    if ending.startswith("switch"):
                        # The list: the through port, Second Synth, the synthesizer (in use).
                        choose_output_by_keys(window, xdisplay, program, env, "Up")
                        wait_for_lines(log_path, ["Pm_OpenOutput 2 latency 0",
                                                  "Pm_WriteShort 2 c0 00 00"])
                        click(window, *KEY_C, env)  # the window answers at once
                        wait_for_lines(log_path, ["Pm_WriteShort 2 90 3c 7f"])
                        program.send_signal(signal.SIGTERM)
                        status = ended(program, timeout=10)
                        check(status == -signal.SIGTERM,
                              f"after the switch, SIGTERM gave {status}: {said(program)}")
                        check(read_lines(log_path)[-2:] == ["Pm_Close 2", "Pm_Terminate"],
                              f"shut-down calls: {read_lines(log_path)[-4:]}")
                    elif ending == "close":
                        close_window(xdisplay, window)
                        status = ended(program, timeout=10)
                        check(status == 0, f"closing gave {status}: {said(program)}")
                    else:
                        program.send_signal(signal.SIGINT)
                        status = ended(program, timeout=10)
                        check(status == -signal.SIGINT,
                              f"SIGINT gave {status}: {said(program)}")
                    check("stopped sounding" not in said(program),
                          f"a quiet server was taken for one gone: {said(program)}")
                finally:
                    server.send_signal(signal.SIGCONT)
        # Closed while the synthesizer is still trying to reach a server that does not answer:
        # the window closes and the program ends without waiting for it, and without a crash.
        log_path = os.path.join(scratch, "hung-loading.log")
        server.send_signal(signal.SIGSTOP)
        try:
            with running(args, env, log_path, devices=devices, audio=True,
                         pulse=address) as program:
                window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
                close_window(xdisplay, window)
                status = ended(program, timeout=10)
                check(status == 0, f"closing while loading gave {status}: {said(program)}")
        finally:
            server.send_signal(signal.SIGCONT)
