log("boot script ran after the registrations");
